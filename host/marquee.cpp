// The marquee's clock: ticks of the watch, not time, so a slow poll never skips a column.
#include "host/marquee.h"

bool MarqueeHolds(const Marquee& marquee) { return marquee.holding; }

int MarqueeRest(double interval, double rate) {
  // Adding 0.5 rounds to the nearest tick: interval 5 and rate 0.3 give 8.83, cut to 8.
  double ticks = interval / (2 * rate) + 0.5;
  if (ticks < 1) return 1;
  return ticks > 100000 ? 100000 : static_cast<int>(ticks);
}

int MarqueeTick(Marquee* marquee, const TickerView& view, const RenderOptions& options) {
  std::string headline = view.feed;
  if (!view.headlines.empty()) headline += '\n' + view.headlines[0].title + '\n' + view.headlines[0].link;
  if (!marquee->holding || headline != marquee->headline) {
    int columns = TextColumns(ScrolledText(view, options));
    marquee->holding = true;
    marquee->headline = headline;
    marquee->tick = 0;
    marquee->travel = columns > options.scroll ? columns - options.scroll : 0;
    marquee->ticks = 2 * marquee->rest + marquee->travel;
  }
  // With rest 3 and travel 2 the eight ticks give offsets 0, 0, 0, 1, 2, 2, 2, 2.
  int moved = marquee->tick - marquee->rest + 1;
  int offset = moved < 0 ? 0 : moved > marquee->travel ? marquee->travel : moved;
  // The last tick ends the hold, so the next call starts afresh even for the same headline.
  if (++marquee->tick >= marquee->ticks) marquee->holding = false;
  return offset;
}
