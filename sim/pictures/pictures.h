/* pictures.h -- binbot-sim's pictures of a run: the drawing (--svg), the
 * replay page (--html) and the run's sound (--audio); and the pose dump
 * that the tests check them against (pose_dump.h).
 *
 * Nothing is recorded unless a picture is asked for. */
#ifndef BINBOT_SIM_PICTURES_H
#define BINBOT_SIM_PICTURES_H

#include <string>

#include "sim/pictures/pose_dump.h"
#include "sim/world/world.h"

namespace sim {

struct PictureFiles {
  std::string svg, html, audio;
};

// Opens the files and the voice (so that a path that cannot be written, or
// a voice that cannot be had, fails before the run, saying why on stderr)
// and attaches a recording to w; the page's log
// lines are taken from stdout from here on. With no file asked for it does
// nothing. False on a file that cannot be opened.
bool pictures_begin(World& w, const PictureFiles& files);
// Ends the recording (a run that a quit ended gets its quit event, told
// with `quit`: "quit key", or the signal that did what the key does) and
// writes the pictures; false (said on stderr) on a write error. Safe to call
// when nothing was begun, and more than once.
bool pictures_end(World& w, const char* quit);

}  // namespace sim

#endif
