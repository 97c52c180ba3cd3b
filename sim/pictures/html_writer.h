/* html_writer.h -- a recorded run as one self-contained replay page.
 *
 * The page carries the recording in a compact form and its own script and
 * style: no network, no other file. What it carries:
 *   kf    keyframes, flat: t_us, x, y, heading (unwrapped), mode, rate, activity
 *   ev    events: [t_us, kind, x, y, visit, text]
 *   items [x, y, radius, from_us, taken_us or -1, lost_visit]
 *   obs   [x, y, radius, from_us, until_us or -1]
 *   texts the distinct log lines; log, flat runs of one text at even steps:
 *         t_us of the first, step in us, count, index into texts
 *   said  the announcements begun, flat: t_us, code, duration_us; phrases,
 *         each code's text from 1
 *   sounds with --audio: each said code's sound, a WAV file as a data URL
 * The poses in between keyframes follow the same rule as
 * Recording::pose_at. */
#ifndef BINBOT_SIM_HTML_WRITER_H
#define BINBOT_SIM_HTML_WRITER_H

#include <cstdio>

#include "sim/pictures/audio_track.h"
#include "sim/pictures/recording.h"

namespace sim {

// audio: the run's sound, or nullptr. False when the stream reports a write
// error.
bool write_html(const Recording& r, const AudioTrack* audio, std::FILE* out);

}  // namespace sim

#endif
