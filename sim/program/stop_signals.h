/* stop_signals.h -- SIGINT, SIGTERM and SIGHUP end a run as the quit key
 * does.
 *
 * The handler does what the key watch does at a quit key, stores quit_flag
 * (the routines that poll it return, the controller ends the patrol), and
 * remembers the signal; nothing else happens inside it but a byte written to
 * a pipe that a program's poll loop may watch. The run then ends the way a
 * quit ends it: the drive stopped, the summary and every output written. A
 * second signal ends the program at once, by the signal's default action.
 * The program exits with 128 + the signal's number, as a shell reports a
 * program a signal stopped, so that a script still sees it was stopped. */
#ifndef BINBOT_SIM_STOP_SIGNALS_H
#define BINBOT_SIM_STOP_SIGNALS_H

namespace sim {

// Installs the handler for the three signals (restarting the calls they
// interrupt where the system can). With `pipe`, the handler also writes to
// stop_signal_fd: only a program with a poll loop asks for its two
// descriptors (the routines' own descriptor numbers show in a trace).
void catch_stop_signals(bool pipe = false);

// In a worker process that such a program forked for one run: SIGTERM from
// the parent ends the run as a quit does; SIGINT and SIGHUP, which a console
// sends the whole process group, are the parent's to answer (it stops its
// workers itself); nothing is written to the parent's pipe.
void stop_signals_in_worker();

// In a child process of such a program that is no run of its own (the
// campaign's notification service): the three signals' default actions.
void stop_signals_default();

// 0, or the first of the three signals that came.
int stop_signal();

// "SIGTERM" for the first signal that came; null if none did.
const char* stop_signal_name();

// What ended the run once quit_flag reads 1: "signal SIGTERM" after a
// signal, else "quit key".
const char* quit_reason();

// A descriptor that becomes readable once a signal has come (-1 unless
// catch_stop_signals was asked for one).
int stop_signal_fd();

// The exit status: 128 + the signal's number once one came, else `status`.
int stop_status(int status);

}  // namespace sim

#endif
