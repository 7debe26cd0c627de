// What a bar's click events on standard input ask of the watch (--clicks). i3blocks 1.5 writes
// each click on a persistent block to that block's standard input, one JSON object a line;
// i3blocks 1.4 writes none and leaves its blocks its own standard input, i3bar's stream of every
// block's clicks, which a block must not read (what it reads, i3blocks never sees). Lines are
// judged from their bytes alone, so the grammar is tested without a bar.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

// The longest click line kept; a longer one is dropped whole.
const size_t kMaxClickLine = 4096;

// The block the watch is, as i3blocks names it in the environment it gives the block.
struct BlockIdentity {
  std::string name;      // $BLOCK_NAME, empty when unset
  std::string instance;  // $BLOCK_INSTANCE, empty when unset
};

// What one line of standard input is.
enum ClickKind {
  kClickOwn,        // a click on this block, with its button
  kClickIgnored,    // a well-formed event for another block, or one without a button
  kClickMalformed,  // not one JSON object
  kClickBarStream,  // i3bar's own stream ("[" or ",{...}"): the bar's input, not the block's
};

// One line judged.
struct ClickEvent {
  ClickKind kind;  // what the line is
  int button;      // the mouse button (1 left, 2 middle, 3 right, ...) for kClickOwn, else 0
};

// Standard input's bytes on their way to lines.
struct ClickLines {
  std::string pending;    // the bytes of the line not yet ended
  bool dropping = false;  // the line being read outgrew kMaxClickLine: its rest is skipped
};

// The identity i3blocks gives the block in $BLOCK_NAME and $BLOCK_INSTANCE.
BlockIdentity BlockIdentityFromEnvironment();

// Judges one line (without its newline). A click is the block's own when its "name" and
// "instance" equal own's, a missing member reading as empty; "button" is a positive integer,
// as a number or a string of digits. A line whose name, instance or button is given twice, or
// holds anything but one object, is malformed.
ClickEvent ReadClickLine(const std::string& line, const BlockIdentity& own);

// Adds size bytes read from standard input and appends each line they complete to *lines (a
// "\r" before the newline removed). A line longer than kMaxClickLine is dropped whole, so at
// most kMaxClickLine bytes wait for a newline.
void SplitClickLines(ClickLines* state, const char* bytes, size_t size,
                     std::vector<std::string>* lines);
