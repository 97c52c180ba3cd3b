/* notify.h -- the full-bin report to the web push-notification service. */
#ifndef BINBOT_COLLECT_NOTIFY_H
#define BINBOT_COLLECT_NOTIFY_H

#ifdef __cplusplus
extern "C" {
#endif

/* Forms the request from the settings; sends nothing. */
void notify_prepare(void);
/* Sends the prepared request and waits until it has finished or timed out.
 * The outcome is not reported to the caller. */
void notify_send(void);
/* Reads a settings file of "key = value" lines for the settings that the
 * environment leaves unset (see README.md). A later call replaces the values
 * of an earlier one; NULL forgets them. Returns 0, or -1 after one line on
 * stderr when the file cannot be read or has a bad line. */
int notify_load_config(const char* path);

#ifdef __cplusplus
}
#endif

#endif
