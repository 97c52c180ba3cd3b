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

#ifdef __cplusplus
}
#endif

#endif
