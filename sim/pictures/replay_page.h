/* replay_page.h -- the replay page's own markup, style and script (made at
 * build time from pictures/page/: replay.html, .css and .js); the
 * recording's data goes between the two halves. */
#ifndef BINBOT_SIM_REPLAY_PAGE_H
#define BINBOT_SIM_REPLAY_PAGE_H

namespace sim {

// Up to the opening of the data element.
extern const char* const kReplayPageHead;
// From the closing of the data element to the end of the page.
extern const char* const kReplayPageTail;

}  // namespace sim

#endif
