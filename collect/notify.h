/* notify.h -- the full-bin report to the web push-notification service.
 *
 * The collection calls notify_prepare at the start of every visit and
 * notify_send at most once per visit, in the first pass of its full-bin
 * loop. The settings come from the environment and from the file that
 * notify_load_config (collect/notify_settings.h) has loaded. */
#ifndef BINBOT_COLLECT_NOTIFY_H
#define BINBOT_COLLECT_NOTIFY_H

#ifdef __cplusplus
extern "C" {
#endif

/* What became of a send. */
enum notify_outcome {
  NOTIFY_NO_SEND = 0,    /* notify_send has not been called yet */
  NOTIFY_NOT_CONFIGURED, /* no notify_url: nothing sent */
  NOTIFY_REFUSED,        /* a setting cannot be used: nothing sent, no connection made */
  NOTIFY_NOT_DELIVERED,  /* tried, but no 2xx answer: no connection, a timeout, another status */
  NOTIFY_ABANDONED,      /* given up because quit_flag read 1 */
  NOTIFY_DELIVERED       /* the service answered with a 2xx status */
};

/* Forms the request from the settings; sends nothing. */
void notify_prepare(void);

/* Sends the prepared request and returns once it has ended: the service
 * answered, the transfer failed, the whole request took notify_timeout
 * (30 s unless set otherwise), or quit_flag read 1. quit_flag is looked at
 * every 50 ms while the request is pending, so a quit ends the wait within
 * 0.2 s; a request is not begun while it reads 1.
 * Nothing is returned to the routine. Anything but a delivery gives one line
 * on stderr ("notify: not sent: ...", "notify: not delivered: ..."; "not
 * configured" only the first time), and neither the token nor the service's
 * answer is ever written anywhere. */
void notify_send(void);

/* The outcome of the last notify_send of this process, for a controller
 * that tells what became of the full-bin reports; the routines never ask. */
enum notify_outcome notify_last_outcome(void);

#ifdef __cplusplus
}
#endif

#endif
