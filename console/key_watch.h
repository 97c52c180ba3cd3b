/* key_watch.h -- the console key watch: a quit key ends the run. */
#ifndef BINBOT_CONSOLE_KEY_WATCH_H
#define BINBOT_CONSOLE_KEY_WATCH_H

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the thread that reads standard input; 0, or -1 if it could not be
 * created. */
int key_watch_create(void);
/* Asks the thread to end; only after a successful key_watch_create. */
void key_watch_cancel(void);

#ifdef __cplusplus
}
#endif

#endif
