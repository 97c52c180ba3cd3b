/* phrases.h -- what each announcement says, and in which voice: a table with
 * Japanese defaults that a controller replaces from a settings file.
 *
 * The defaults are written in kana: espeak-ng's ja voice reads kana, but for
 * each kanji it says "Chinese letter" in English. */
#ifndef BINBOT_SPEECH_PHRASES_H
#define BINBOT_SPEECH_PHRASES_H

#include <array>
#include <string>

namespace binbot::speech {

// The announcement codes of speak (common/robot_protocol.h): 1 to 5.
inline constexpr int kFirstCode = 1;
inline constexpr int kLastCode = 5;

// The file a controller on the robot looks for (settings/settings_places.h).
inline constexpr char kFileName[] = "speech.conf";

struct Phrases {
  std::string voice;   // an espeak-ng voice name ("ja")
  std::string device;  // an ALSA playback device ("default")
  // By code, from kFirstCode; an empty phrase is not spoken.
  std::array<std::string, kLastCode - kFirstCode + 1> text;

  // The phrase of a code; nullptr for a code outside the table.
  const std::string* phrase(int code) const;
};

Phrases default_phrases();

// Reads a phrase file: "voice = ja", "device = default" and "phrase_1 =
// ..." to "phrase_5 = ..." lines; what a file leaves out keeps its value in
// *phrases. A voice or device name is letters, digits and "_-+.:,=" (no
// path, no quote: a device name with one could make ALSA write a file). On
// a failure *phrases is unchanged and *error names the path and the line.
bool load_phrases(const char* path, Phrases* phrases, std::string* error);

}  // namespace binbot::speech

#endif
