/* svg_writer.h -- a recorded run as a top-down drawing (SVG 1.1).
 *
 * The room's group is drawn in the world's own frame (cm, y up) under one
 * transform, so that what the drawing shows can be read back in world
 * coordinates: each stretch of the path is a polyline of one activity whose
 * title gives its activity and its time span ("patrol 0.000-16.267 s"). */
#ifndef BINBOT_SIM_SVG_WRITER_H
#define BINBOT_SIM_SVG_WRITER_H

#include <cstdio>

#include "sim/pictures/recording.h"

namespace sim {

// False when the stream reports a write error.
bool write_svg(const Recording& r, std::FILE* out);

}  // namespace sim

#endif
