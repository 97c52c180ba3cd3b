/* picture_style.h -- the colours and marks that the drawing and the replay
 * page share, so that both read the same way. */
#ifndef BINBOT_SIM_PICTURE_STYLE_H
#define BINBOT_SIM_PICTURE_STYLE_H

#include "sim/pictures/recording.h"

namespace sim {

// Path colour of each activity.
inline const char* activity_colour(Activity a) {
  switch (a) {
    case Activity::kIdle:
      return "#9e9e9e";
    case Activity::kPatrol:
      return "#1e88e5";
    case Activity::kApproach:
      return "#43a047";
    case Activity::kWaiting:
      return "#f9a825";
    case Activity::kBackOff:
      return "#fb8c00";
    case Activity::kFinalTurn:
      return "#8e24aa";
    case Activity::kAvoid:
      return "#00acc1";
  }
  return "#000000";
}

// Marker of an event kind: a letter on a coloured disc; null: no marker
// (the page lists it all the same).
struct EventMark {
  const char* letter;
  const char* colour;
};
inline EventMark event_mark(EventKind k) {
  switch (k) {
    case EventKind::kSeen:
      return {"S", "#1565c0"};
    case EventKind::kArrival:
      return {"A", "#2e7d32"};
    case EventKind::kTaken:
      return {"T", "#c62828"};
    case EventKind::kLidOpen:
      return {"O", "#6d4c41"};
    case EventKind::kLidShut:
      return {"C", "#6d4c41"};
    case EventKind::kBinFull:
      return {"F", "#ef6c00"};
    case EventKind::kEmptied:
      return {"E", "#ef6c00"};
    case EventKind::kNotification:
      return {"N", "#5e35b1"};
    case EventKind::kAlarm:
      return {"!", "#d50000"};
    case EventKind::kQuit:
      return {"Q", "#000000"};
    case EventKind::kVisit:
    case EventKind::kOutOfView:
    case EventKind::kOutcome:
      break;
  }
  return {nullptr, nullptr};
}

}  // namespace sim

#endif
