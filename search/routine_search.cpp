/* routine_search.cpp -- the patrol search.
 *
 * Random phases, turn and straight run in turn, with both cameras polled
 * every millisecond while each motion runs. The first camera to report the
 * red target large enough ends the patrol: the robot stops, turns toward the
 * target and leaves circle_flag at 1 for the controller.
 *
 * The working values are private to this module and keep their values
 * between calls, so they live at file scope in an unnamed namespace (which
 * also keeps the private dist_ref apart from the avoidance module's).
 */
#include "search/routine_search.h"

#include <cstdio>
#include <cstdlib>

#include "common/clock.h"
#include "common/robot.h"
#include "common/robot_protocol.h"

int cir_dir;

namespace {

constexpr int search_speed_str = 40;
constexpr int search_speed_rot = 20;
constexpr int search_dist_min = 50;
constexpr int search_dist_max = 150;
constexpr int search_angle_base = 90;
constexpr int search_angle_max = 180;
constexpr int ratio_threshold = TARGET_IN_VIEW_RATIO;
constexpr int circle_speed_rot = 30;
constexpr useconds_t poll_pause_us = 1000;

int run_state;
int ret;  // 0 none, 4 front camera, 5 rear camera
int dist_ref;
int angle_ref;
int cir_x, cir_y, ratio;
int cir_x2, cir_y2, ratio2;
int cir_dir2;

// Bearing in degrees of a target at image column x, (x - 160) * 60 / 320
// formed as (x * 60 - 9600) / 320 in int: truncated toward zero, so columns
// 155 to 165 all give 0.
int bearing(int x) {
  constexpr int axis = CAMERA_COLUMNS / 2;
  return (x * CAMERA_FIELD_OF_VIEW_DEG - axis * CAMERA_FIELD_OF_VIEW_DEG) / CAMERA_COLUMNS;
}

// Watches both cameras while the requested motion runs. A finished motion
// wins over a sighting in the same cycle; the front camera over the rear.
void poll(int& search_mode, int mode_after_motion) {
  for (;;) {
    circle_get_cg(&cir_x, &cir_y, &ratio);
    circle_get_cg2(&cir_x2, &cir_y2, &ratio2);
    cir_dir = bearing(cir_x);
    cir_dir2 = bearing(cir_x2);
    request_get_runmode(&run_state, &speed, &dist);
    if (run_state == 0) {
      search_mode = mode_after_motion;
      return;
    }
    if (ratio > ratio_threshold) {
      ret = 4;
      return;
    }
    if (ratio2 > ratio_threshold) {
      ret = 5;
      return;
    }
    clock_usleep(poll_pause_us);
  }
}

void wait_for_motion_end() {
  request_get_runmode(&run_state, &speed, &dist);
  while (run_state != 0) {
    clock_usleep(poll_pause_us);
    request_get_runmode(&run_state, &speed, &dist);
  }
}

// Turns toward the target that the last poll cycle saw; the cameras are not
// read again during the turn.
void rotate_to_circle() {
  if (ret == 4) {
    printf("前方に赤色を認識 (比率 = %d, 角度 = %d)\n", ratio, cir_dir);
    angle_ref = -cir_dir;  // onto the camera's axis
    robot_turn(circle_speed_rot, angle_ref);
    wait_for_motion_end();
    puts("巡回ルーチン終了");
    robot_stop();
    circle_flag = 1;
  } else {
    printf("後方に赤色を認識 (比率 = %d, 角度 = %d)\n", ratio2, cir_dir2);
    // A half turn less the bearing, never beyond a half turn.
    angle_ref = cir_dir2 >= 0 ? 180 - cir_dir2 : -180 - cir_dir2;
    // The half turn at three times the front turn's speed. The product is
    // formed in double and truncated (90): kept so, the speed the drive has
    // always been given for it.
    robot_turn(static_cast<int>(circle_speed_rot * 3.0), angle_ref);
    wait_for_motion_end();
    position_rotate(static_cast<double>(angle_ref));
    puts("巡回ルーチン終了");
    robot_stop();
    circle_flag = 1;
  }
}

int search() {
  srand(static_cast<unsigned>(clock_time()));
  int search_mode = 1;  // 1 turn, 0 straight run
  int search_count = 0;

  for (;;) {
    printf("\n 探索ルーチン[%d]開始\n", search_count);
    ++search_count;
    clear_run_flag();
    ret = 0;

    if (search_mode == 1) {
      const int rot_sign = rand() % 2 == 1 ? 1 : -1;
      const int r = rand() % (search_angle_max - search_angle_base + 1);
      // The sign applies to the random part only: 0..180, never negative.
      angle_ref = search_angle_base + rot_sign * r;
      printf("動作モード : 回転[%d]\n", angle_ref);
      robot_turn(search_speed_rot, angle_ref);
      poll(search_mode, 0);
    } else {
      dist_ref = search_dist_min + rand() % (search_dist_max - search_dist_min + 1);
      printf("動作モード : 直進[%d]\n", dist_ref);
      robot_straight(search_speed_str, dist_ref);
      poll(search_mode, 1);
    }

    robot_stop();
    if (ret != 0) {
      rotate_to_circle();
      return 0;
    }
    clock_usleep(poll_pause_us);
  }
}

}  // namespace

extern "C" int routine_search(void) { return search(); }
