/* camera_service.h -- the robot's two cameras for a controller: a capture
 * thread each (camera/capture.h) and the calls its circle_get_cg and
 * circle_get_cg2 are made of.
 *
 *   void circle_get_cg(int* x, int* y, int* ratio) { camera_front_report(x, y, ratio); }
 *   void circle_get_cg2(int* x, int* y, int* ratio) { camera_rear_report(x, y, ratio); }
 *
 * The reports mean what common/robot.h says, on the scale that
 * camera/geometry.h defines; a camera that is not configured, not started or
 * stale reports no target (column 160, row 0, size 0). The settings are
 * those of camera/camera_settings.h, from a file in the project's settings
 * format. C linkage, like the routines. */
#ifndef BINBOT_CAMERA_CAMERA_SERVICE_H
#define BINBOT_CAMERA_CAMERA_SERVICE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Starts a capture thread for each configured camera with the settings of
 * the file at path (NULL: the defaults), after stopping any started before.
 * Returns 0, or -1 after one line on stderr when the file cannot be used
 * (nothing is started then). A camera that cannot be opened is no failure
 * here: it reports no target and its thread keeps trying. */
int camera_service_start(const char* path);

/* The same with the first of $XDG_CONFIG_HOME/binbot/camera.conf
 * (~/.config/binbot/camera.conf) and /etc/binbot/camera.conf that exists,
 * named in one line on stderr; the defaults where neither does. */
int camera_service_start_default(void);

/* Stops the threads (each after the read it is in). */
void camera_service_stop(void);

/* The latest report of the front (rear) camera, at once. */
void camera_front_report(int* x, int* y, int* ratio);
void camera_rear_report(int* x, int* y, int* ratio);

#ifdef __cplusplus
}
#endif

#endif
