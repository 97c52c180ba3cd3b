/* robot.h -- the shared robot state and the robot controller's services.
 *
 * The behaviour routines, the robot controller and its services meet in the
 * process-wide variables declared here; the routines reach the hardware only
 * through the service functions below. Everything has C linkage so that a
 * controller written in C or C++ can link the behaviour modules unchanged.
 *
 * Who defines what:
 *   - settings and readings: the collection module (collect/), but for
 *     volt, speed and dist, which more than one module stores (common/);
 *   - threshold, dist_ref:   the avoidance module (avoid/);
 *   - cir_dir:               the patrol-search module (search/);
 *   - the flags and every service function: the robot controller
 *     (sim/ here; a real controller on the robot).
 *
 * Units of the drive controller (binding for every implementation):
 *   straight-run distance in cm, straight-run speed in cm/s, turn amount in
 *   degrees, turn speed in degrees/s. What the run modes, the signs and the
 *   announcement codes mean: common/robot_protocol.h.
 */
#ifndef BINBOT_COMMON_ROBOT_H
#define BINBOT_COMMON_ROBOT_H

#ifdef __cplusplus
#include <atomic>
/* Stored by other threads (key watch, controller, waiting timer): every test
 * must be a fresh, indivisible load. */
typedef std::atomic<int> robot_flag_t;
extern "C" {
#else
typedef _Atomic int robot_flag_t;
#endif

/* ---- Settings (collection module; no routine writes them) ---- */
extern int speed_str; /* back-off speed of the return to the route: 20 */
extern int speed_rot; /* final-turn speed of the return to the route: 30 */
extern double bat;    /* second battery limit of the collection: 5.0 */
extern int threshold; /* avoidance module; read by nobody: 30 */

/* ---- Readings (zero at start) ---- */
extern double volt;
extern int speed;
extern int dist;
extern int dist_tmp;
extern int dist_ref; /* avoidance module's signed manoeuvre distance */
extern int cir_dir;  /* bearing of the front camera's target, -30..+30 */
extern int us_f, us_b, us_l, us_r;
extern int uss_det;
extern int sw_det;

/* ---- Flags (robot controller) ---- */
extern robot_flag_t quit_flag;
extern robot_flag_t state;
extern robot_flag_t trash_timer;
extern int battery_flag;
extern int circle_flag;
extern int escape_flag;
extern int avoid_flag;
extern int stop_flag;

/* ---- Drive controller ---- */
/* A motion (robot_protocol.h: run modes and signs). Returns at once; a new
 * request replaces the motion in progress. */
void request_set_runmode(int mode, int speed, int amount);
/* Run mode (non-zero while the requested motion runs), current speed, and
 * the signed distance covered so far by the current straight run. */
void request_get_runmode(int *mode, int *speed, int *distance);
void request_get_batt(double *voltage);
void clear_run_flag(void);
void set_stay(int stay);
void position_rotate(double angle);

/* ---- Camera target detection ---- */
/* Column (0..320, 160 on the axis), row (grows as the target comes closer,
 * above 150 in front of it) and size measure (above 3 while in view). */
void circle_get_cg(int *x, int *y, int *ratio);
void circle_get_cg2(int *x, int *y, int *ratio);

/* ---- Obstacle and bin sensors ---- */
/* 0 no obstacle near, 1 one in front, 2 one behind. */
int uss_detection(int *front, int *back, int *left, int *right);
int uss_get_f(void);
/* Eight contact switches, 0 while in contact: four front, then four rear. */
void io_get_sw(int *sw1, int *sw2, int *sw3, int *sw4, int *sw5, int *sw6, int *sw7, int *sw8);
void get_infrared(int *full);

/* ---- Speech and the waiting timer ---- */
void speak(int code);
void timer2_srd_create(void);
void timer2_cancel(void);
void clear_trash_timer(void);

#ifdef __cplusplus
}
#endif

#endif /* BINBOT_COMMON_ROBOT_H */
