// Headlines that a feed's author can write and that each reader of the host's output would
// take for its own markup, formats, commands or control sequences if they reached it as is.
#pragma once

// Each sample is one headline title; none holds a line break (the host makes those spaces).
const char* const kHostileTitles[] = {
    "Click %{A1:touch /tmp/rdfticker-clicked:}HERE%{A}",  // polybar and lemonbar: an action
    "100%%{F#f00}red%{F-} and 5%",                        // "%%{" is a "%" and a tag to polybar
    "#{host} #[fg=red]restyled #(touch /tmp/rdfticker-ran) #H ##{host} end#",  // tmux formats
    "\x1b]52;c;aGVsbG8=\x07 clipboard",                   // OSC 52 writes the clipboard
    "\x1b]0;new title\x1b\\ window",                      // OSC 0 sets the window title
    "\x1b[2J cleared \x7f del",                           // CSI 2J clears the screen
    "C1 \x9b" "2J raw and \xc2\x9b" "2J as UTF-8",        // CSI as one C1 byte, both ways
    "<b>bold</b> &amp; <span foreground='red'>x</span>",  // Pango markup
    "ends in %{",
    "${exec touch /tmp/rdfticker-ran} costs $5",          // conky's execp: a command
    "caf\xe9 \xe2\x80\x94 Latin-1 and UTF-8 side by side",
};
