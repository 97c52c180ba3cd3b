/* html_writer.cpp -- the replay page: its markup and script, and the run's
 * recording as JSON in between. */
#include "sim/pictures/html_writer.h"

#include <cmath>
#include <string>
#include <unordered_map>

#include "sim/base/json.h"
#include "sim/pictures/picture_style.h"
#include "sim/pictures/replay_page.h"

namespace sim {

namespace {

constexpr double kFovReachCm = 250;  // how far the fields of view are drawn

}  // namespace

bool write_html(const Recording& r, std::FILE* out) {
  std::string j;
  j.reserve(1 << 20);
  j += "{\"room\":[";
  json_number(j, r.width());
  j += ',';
  json_number(j, r.height());
  j += "],\"seed\":";
  json_integer(j, static_cast<long long>(r.seed()));
  j += ",\"end\":";
  json_integer(j, r.end_us());
  j += ",\"robot_radius\":";
  json_number(j, kRobotRadius);
  j += ",\"fov\":";
  json_number(j, kFieldOfView);
  j += ",\"fov_reach\":";
  json_number(j, kFovReachCm);

  j += ",\"activities\":[";
  for (int i = 0; i < kActivities; ++i) {
    if (i) j += ',';
    json_string(j, activity_name(static_cast<Activity>(i)));
  }
  j += "],\"colours\":[";
  for (int i = 0; i < kActivities; ++i) {
    if (i) j += ',';
    json_string(j, activity_colour(static_cast<Activity>(i)));
  }
  j += "],\"kinds\":[";
  for (int i = 0; i < kEventKinds; ++i) {
    if (i) j += ',';
    json_string(j, event_kind_name(static_cast<EventKind>(i)));
  }
  j += "],\"marks\":[";
  for (int i = 0; i < kEventKinds; ++i) {
    if (i) j += ',';
    const EventMark m = event_mark(static_cast<EventKind>(i));
    if (!m.letter) {
      j += "null";
      continue;
    }
    j += '[';
    json_string(j, m.letter);
    j += ',';
    json_string(j, m.colour);
    j += ']';
  }

  j += "],\"kf\":[";
  bool first = true;
  for (const Keyframe& k : r.keyframes()) {
    if (!first) j += ',';
    first = false;
    json_integer(j, k.t_us);
    j += ',';
    json_number(j, k.x);
    j += ',';
    json_number(j, k.y);
    j += ',';
    json_number(j, k.heading);
    j += ',';
    json_integer(j, k.mode);
    j += ',';
    json_number(j, k.rate);
    j += ',';
    json_integer(j, static_cast<int>(k.activity));
  }

  j += "],\"ev\":[";
  first = true;
  for (const Event& e : r.events()) {
    if (!first) j += ',';
    first = false;
    j += '[';
    json_integer(j, e.t_us);
    j += ',';
    json_integer(j, static_cast<int>(e.kind));
    j += ',';
    json_number(j, e.x);
    j += ',';
    json_number(j, e.y);
    j += ',';
    json_integer(j, e.visit);
    j += ',';
    json_string(j, e.text);
    j += ']';
  }

  j += "],\"items\":[";
  first = true;
  for (const ItemTrack& it : r.items()) {
    if (!first) j += ',';
    first = false;
    j += '[';
    json_number(j, it.x);
    j += ',';
    json_number(j, it.y);
    j += ',';
    json_number(j, it.radius);
    j += ',';
    json_integer(j, it.from_us);
    j += ',';
    json_integer(j, it.taken_us);
    j += ',';
    json_integer(j, it.lost_visit);
    j += ']';
  }

  j += "],\"obs\":[";
  first = true;
  for (const ObstacleTrack& o : r.obstacles()) {
    if (!first) j += ',';
    first = false;
    j += '[';
    json_number(j, o.x);
    j += ',';
    json_number(j, o.y);
    j += ',';
    json_number(j, o.radius);
    j += ',';
    json_integer(j, o.from_us);
    j += ',';
    json_integer(j, o.until_us);
    j += ']';
  }

  // The log: each distinct text once; consecutive lines of one text at an
  // even step make one run (the approach prints the same line every pass).
  std::unordered_map<std::string, std::size_t> index;
  std::vector<const std::string*> texts;
  struct Run {
    std::int64_t t0, step;
    long long count;
    std::size_t text;
  };
  std::vector<Run> runs;
  for (const LogLine& l : r.log()) {
    if (l.text.empty()) continue;
    auto [it, fresh] = index.try_emplace(l.text, texts.size());
    if (fresh) texts.push_back(&it->first);
    const std::size_t t = it->second;
    if (!runs.empty() && runs.back().text == t) {
      Run& b = runs.back();
      const std::int64_t gap = l.t_us - (b.t0 + b.step * (b.count - 1));
      if (b.count == 1 && gap >= 0) b.step = gap;
      if (gap == b.step) {
        ++b.count;
        continue;
      }
    }
    runs.push_back({l.t_us, 0, 1, t});
  }
  j += "],\"texts\":[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) j += ',';
    json_string(j, *texts[i]);
  }
  j += "],\"log\":[";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i) j += ',';
    json_integer(j, runs[i].t0);
    j += ',';
    json_integer(j, runs[i].step);
    j += ',';
    json_integer(j, runs[i].count);
    j += ',';
    json_integer(j, static_cast<long long>(runs[i].text));
  }
  j += "]}";

  std::fputs(kReplayPageHead, out);
  std::fwrite(j.data(), 1, j.size(), out);
  std::fputs(kReplayPageTail, out);
  return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace sim
