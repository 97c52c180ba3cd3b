/* html_writer.cpp -- the replay page: its markup and script, and the run's
 * recording as JSON in between. */
#include "sim/pictures/html_writer.h"

#include <cmath>
#include <string>
#include <unordered_map>

#include "sim/pictures/picture_style.h"
#include "sim/pictures/replay_page.h"

namespace sim {

namespace {

constexpr double kFovReachCm = 250;  // how far the fields of view are drawn

// A JSON string that is safe inside a script element: no "</" in it.
void json_string(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '/':
        out += (i > 0 && s[i - 1] == '<') ? "\\/" : "/";
        break;
      default:
        if (c < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", c);
          out += b;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void json_num(std::string& out, double v) {
  char b[32];
  int n = std::snprintf(b, sizeof b, "%.3f", v);
  if (n <= 0 || n >= static_cast<int>(sizeof b)) n = std::snprintf(b, sizeof b, "0");
  // Trailing zeros off: "12.5", "12", not "12.500".
  while (n > 1 && b[n - 1] == '0') --n;
  if (n > 1 && b[n - 1] == '.') --n;
  if (n == 2 && b[0] == '-' && b[1] == '0') {
    b[0] = '0';
    n = 1;
  }
  out.append(b, static_cast<std::size_t>(n));
}

void json_int(std::string& out, long long v) { out += std::to_string(v); }

}  // namespace

bool write_html(const Recording& r, std::FILE* out) {
  std::string j;
  j.reserve(1 << 20);
  j += "{\"room\":[";
  json_num(j, r.width());
  j += ',';
  json_num(j, r.height());
  j += "],\"seed\":";
  json_int(j, static_cast<long long>(r.seed()));
  j += ",\"end\":";
  json_int(j, r.end_us());
  j += ",\"robot_radius\":";
  json_num(j, kRobotRadius);
  j += ",\"fov\":";
  json_num(j, kFieldOfView);
  j += ",\"fov_reach\":";
  json_num(j, kFovReachCm);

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
    json_int(j, k.t_us);
    j += ',';
    json_num(j, k.x);
    j += ',';
    json_num(j, k.y);
    j += ',';
    json_num(j, k.heading);
    j += ',';
    json_int(j, k.mode);
    j += ',';
    json_num(j, k.rate);
    j += ',';
    json_int(j, static_cast<int>(k.activity));
  }

  j += "],\"ev\":[";
  first = true;
  for (const Event& e : r.events()) {
    if (!first) j += ',';
    first = false;
    j += '[';
    json_int(j, e.t_us);
    j += ',';
    json_int(j, static_cast<int>(e.kind));
    j += ',';
    json_num(j, e.x);
    j += ',';
    json_num(j, e.y);
    j += ',';
    json_int(j, e.visit);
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
    json_num(j, it.x);
    j += ',';
    json_num(j, it.y);
    j += ',';
    json_num(j, it.radius);
    j += ',';
    json_int(j, it.from_us);
    j += ',';
    json_int(j, it.taken_us);
    j += ',';
    json_int(j, it.lost_visit);
    j += ']';
  }

  j += "],\"obs\":[";
  first = true;
  for (const ObstacleTrack& o : r.obstacles()) {
    if (!first) j += ',';
    first = false;
    j += '[';
    json_num(j, o.x);
    j += ',';
    json_num(j, o.y);
    j += ',';
    json_num(j, o.radius);
    j += ',';
    json_int(j, o.from_us);
    j += ',';
    json_int(j, o.until_us);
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
    json_int(j, runs[i].t0);
    j += ',';
    json_int(j, runs[i].step);
    j += ',';
    json_int(j, runs[i].count);
    j += ',';
    json_int(j, static_cast<long long>(runs[i].text));
  }
  j += "]}";

  std::fputs(kReplayPageHead, out);
  std::fwrite(j.data(), 1, j.size(), out);
  std::fputs(kReplayPageTail, out);
  return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace sim
