/* speech.h -- the robot's voice for a controller on the robot (C linkage).
 *
 * The controller opens the voice once at start-up, before the routines
 * start, and lets its speak service hand each announcement over:
 *
 *   void speak(int code) { speech_say(code); }
 *
 * speech_say never blocks the routine. An announcement being spoken or
 * already waiting is not queued again; at most one other waits, and a newer
 * code takes its place. The phrases are Japanese (kana) by default, said by
 * espeak-ng's ja voice on ALSA's default device; a phrase file replaces
 * any of them (speech/speech.conf.example). */
#ifndef BINBOT_SPEECH_SPEECH_H
#define BINBOT_SPEECH_SPEECH_H

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the voice with the phrase file at path (NULL: the defaults). Returns
 * 0, or -1 after one line on stderr: a phrase file that cannot be used,
 * espeak-ng that cannot start or has no such voice, a voice open already.
 * A missing audio device is not a failure: the first announcement says so
 * in one line on stderr, and the routines go on. A phrase that the voice
 * would read partly in another language (a kanji in the ja voice: "Chinese
 * letter") gets one warning line. */
int speech_open(const char* path);

/* speech_open with the first of $XDG_CONFIG_HOME/binbot/speech.conf
 * (~/.config/binbot/ where XDG_CONFIG_HOME is unset) and
 * /etc/binbot/speech.conf that exists, named in one line on stderr; the
 * defaults where neither exists. */
int speech_open_default(void);

/* Hands announcement code (1 to 5) to the voice and returns at once;
 * nothing while the voice is not open. */
void speech_say(int code);

/* Closes the voice: what waits is dropped, and the call returns once the
 * announcement being spoken has been heard out (at once in silence). Call
 * it once the routines have ended: a speech_say under way at the same time
 * may find the voice gone. */
void speech_close(void);

#ifdef __cplusplus
}
#endif

#endif
