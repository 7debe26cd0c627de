// --scroll: a window of a few columns that moves along the shown headline, one column each
// tick of --scroll-rate, for readers that have no scroller of their own.
#pragma once

#include "host/render.h"

const double kScrollRate = 0.25;  // seconds a column by default

// What the marquee is moving along.
struct Marquee {
  int rest = 1;          // ticks the window rests at each end of a line (see MarqueeRest)
  bool holding = false;  // the watch is to keep the headline shown
  std::string headline;  // the feed, title and link of the headline the window moves along
  int tick = 0;          // ticks shown of it
  int ticks = 0;         // ticks it is shown for in all
  int travel = 0;        // columns the window moves
};

// True when the watch is to keep its headline for the marquee's next tick rather than step on.
bool MarqueeHolds(const Marquee& marquee);

// The ticks of rate seconds the window rests at each end of a line: half of interval, so a
// line that fits stays interval seconds as without the marquee; at least one.
int MarqueeRest(double interval, double rate);

// The window's start column for this tick of view: another headline than the one held (the
// watch stepped on, or a command stepped it) starts at column 0. The window rests marquee->rest ticks, moves a column a tick until the line's end
// is in it, rests marquee->rest ticks again, then lets the watch go on to the next headline; a
// line that fits rests twice marquee->rest ticks in all.
int MarqueeTick(Marquee* marquee, const TickerView& view, const RenderOptions& options);
