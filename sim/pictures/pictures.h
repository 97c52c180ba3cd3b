/* pictures.h -- binbot-sim's pictures of a run: the drawing (--svg), the
 * replay page (--html) and the run's sound (--audio), and the pose dump
 * that the tests check them against.
 *
 * Nothing is recorded unless a picture is asked for. */
#ifndef BINBOT_SIM_PICTURES_H
#define BINBOT_SIM_PICTURES_H

#include <string>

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
bool pictures_end(World& w, const char* quit = "quit key");

// BINBOT_SIM_POSE_DUMP=FILE: the world's own pose, every
// BINBOT_SIM_POSE_EVERY seconds of virtual time (default 0.25), one line
// each: "t_us x y heading", then what the routines had read from each
// service before that moment, as "name=value,value...": battery, run,
// front, rear, ultrasonic (the front from either call), switches, infrared,
// light (the count the bus read), timer; and lid (1 open) and fill (0..1)
// as the world says them. For tests that check the pictures against the
// world. False if the file cannot be opened.
bool pose_dump_begin(World& w);

}  // namespace sim

#endif
