/* voice_module.h -- the voice that --audio hears the run in: espeak-ng,
 * built into a module of its own (binbot-sim-voice.so) that binbot-sim
 * loads only when --audio is given, so that every other run starts without
 * espeak-ng and runs where it is not installed.
 *
 * The module's one entry has C linkage and plain types: it is found by name
 * in a file loaded at run time. */
#ifndef BINBOT_SIM_VOICE_MODULE_H
#define BINBOT_SIM_VOICE_MODULE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// The module's file, and where binbot-sim looks for it: beside itself (a
// build tree), then in the programs' library folder (relative to binbot-sim,
// as installed).
#define BINBOT_SIM_VOICE_FILE "binbot-sim-voice.so"
#define BINBOT_SIM_VOICE_ENTRY "binbot_sim_voice_say"

// The phrase text (UTF-8) said in espeak-ng's voice named, in memory: take
// is called with the sound, 16-bit mono samples at rate a second, before it
// returns 0. Anything else: it failed, and error (error_size bytes) says why
// in one line.
typedef int (*binbot_sim_voice_say_fn)(const char* voice, const char* text, void* context,
                                       void (*take)(void* context, const short* samples,
                                                    size_t count, int rate),
                                       char* error, size_t error_size);

int binbot_sim_voice_say(const char* voice, const char* text, void* context,
                         void (*take)(void* context, const short* samples, size_t count, int rate),
                         char* error, size_t error_size);

#ifdef __cplusplus
}
#endif

#endif
