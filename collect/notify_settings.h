/* notify_settings.h -- how a controller gives the full-bin notification its
 * settings file (C linkage). The settings come from the environment
 * (BINBOT_NOTIFY_URL, ...) and, for those it leaves unset, from the file
 * loaded last. No file at all is fine: the notification is then not
 * configured, unless the environment configures it. Nothing here ever puts
 * a setting's value into a message: a value may be the access token. */
#ifndef BINBOT_COLLECT_NOTIFY_SETTINGS_H
#define BINBOT_COLLECT_NOTIFY_SETTINGS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Reads a settings file of "key = value" lines (collect/notify.conf.example
 * shows them). Only a regular file of at most 64 KiB is read; it is opened
 * without blocking, so a FIFO or a device never holds the caller. A file
 * that holds a token and can be read by others than its owner gets one
 * warning line on stderr and is used all the same. A later call replaces
 * the values of an earlier one; NULL forgets them. Returns 0, or -1 after
 * one line on stderr (the earlier values kept) when the file cannot be
 * used. */
int notify_load_config(const char* path);

/* For a controller on the robot: loads, as notify_load_config does, the
 * first of $XDG_CONFIG_HOME/binbot/notify.conf (~/.config/binbot/ where
 * XDG_CONFIG_HOME is unset) and /etc/binbot/notify.conf that exists, and
 * says on stderr in one line which file it read. Where neither exists it
 * forgets earlier values, as NULL does, says nothing and returns 0. */
int notify_load_default_config(void);

#ifdef __cplusplus
}
#endif

#endif
