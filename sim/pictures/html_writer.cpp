/* html_writer.cpp -- the replay page: its markup and script, and the run's
 * recording as JSON in between. */
#include "sim/pictures/html_writer.h"

#include <cmath>
#include <string>
#include <unordered_map>

#include "sim/base/json.h"
#include "sim/pictures/picture_style.h"
#include "sim/pictures/replay_page.h"
#include "sim/world/sensors.h"

namespace sim {

namespace {

constexpr double kFovReachCm = 250;  // how far the fields of view are drawn

// Three bytes make four digits; one or two left over are padded with '=', so "M" becomes "TQ==".
// The casts to unsigned char keep bytes from 0x80 up from spreading their sign over the other
// bits.
void base64(std::string& j, const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const auto v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) << 16 |
                                              static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                              static_cast<unsigned char>(bytes[i + 2]));
    for (int k = 18; k >= 0; k -= 6) j += kDigits[(v >> k) & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const auto v =
        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) << 16 |
                                   (two ? static_cast<unsigned char>(bytes[i + 1]) : 0) << 8);
    j += kDigits[(v >> 18) & 63];
    j += kDigits[(v >> 12) & 63];
    j += two ? kDigits[(v >> 6) & 63] : '=';
    j += '=';
  }
}

}  // namespace

// Builds the whole JSON object in memory, then writes it between the page's head and tail. Many of
// its arrays are read by position, so an element left out or a field added shifts what follows it.
// The stream stays open for the caller.
bool write_html(const Recording& r, const AudioTrack* audio, std::FILE* out) {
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

  // A name's position is the enum's value, the number that each keyframe carries as its activity;
  // the colours follow the same order.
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
  // Positions match those of kinds, so a kind without a mark is written as null and not skipped.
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

  // Seven numbers a keyframe with no brackets around them: keyframe n starts at element 7 * n.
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

  // Unlike the keyframes, each event is an array of its own; its second element is an index into
  // kinds and marks.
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
  // These point at the map's own keys, which stay where they are when an unordered_map grows. The
  // map must therefore outlive this list and lose no entry.
  std::vector<const std::string*> texts;
  struct Run {
    std::int64_t t0, step;
    long long count;
    std::size_t text;
  };
  std::vector<Run> runs;
  for (const LogLine& l : r.log()) {
    // An empty line is dropped without ending the run around it.
    if (l.text.empty()) continue;
    // A new text gets the next free position in texts; a known one keeps its first.
    auto [it, fresh] = index.try_emplace(l.text, texts.size());
    if (fresh) texts.push_back(&it->first);
    const std::size_t t = it->second;
    // Just the latest run can grow, so a different text in between ends it, even if the first one
    // comes back in step.
    if (!runs.empty() && runs.back().text == t) {
      Run& b = runs.back();
      // The time since the run's last line. Lines of one text at 0, 50, 100 and 160 give gaps of
      // 50, 50 and 60: the first three become one run with step 50 and count 3, and the fourth
      // starts a new one.
      const std::int64_t gap = l.t_us - (b.t0 + b.step * (b.count - 1));
      // The second line fixes the step. If time went backwards the step stays 0, the gap does not
      // match it, and a new run starts.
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
  // Four numbers a run, flat; the last is an index into texts.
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
  // The readings, each a string of its changes (signal.h).
  const Readings& rd = r.readings();
  // Each key as the page sees it, with a pointer into the recording's own readings, so nothing is
  // copied.
  const std::pair<const char*, const Signal*> signals[] = {
      {"battery", &rd.battery},
      {"run", &rd.run},
      {"front", &rd.front},
      {"rear", &rd.rear},
      {"ultrasonic", &rd.ultrasonic},
      {"switches", &rd.switches},
      {"infrared", &rd.infrared},
      {"light", &rd.light},
      {"timer", &rd.timer},
      {"light_ref", &rd.light_ref},
      {"ratio_ref", &rd.ratio_ref},
      {"lid", &rd.lid},
      {"fill", &rd.fill},
      {"routine", &rd.routine},
  };
  j += "],\"sig\":{";
  first = true;
  for (const auto& [name, sig] : signals) {
    if (!first) j += ',';
    first = false;
    json_string(j, name);
    j += ":[";
    // The signal's width comes before its encoded string in each pair.
    json_integer(j, static_cast<long long>(sig->width()));
    j += ',';
    json_string(j, sig->encode());
    j += ']';
  }
  // What the routines compare the readings with, for the plots: the
  // camera's in-view threshold, the collection's margins below its size
  // reference and above its light reference (collect/routine_trash_
  // detection.cpp keeps them to itself), the ultrasonic alarm's limit.
  j += "},\"limits\":{\"in_view\":";
  json_integer(j, TARGET_IN_VIEW_RATIO);
  // The two margins are written out as numbers, so a change to them in the collection has to be
  // repeated here by hand.
  j += ",\"gone\":2,\"lid_open\":2,\"alarm\":";
  json_integer(j, kUltrasonicAlarm);
  j += "},\"routines\":[";
  for (int i = 0; i < kRoutines; ++i) {
    if (i) j += ',';
    json_string(j, routine_name(static_cast<Routine>(i)));
  }
  j += "],\"said\":[";
  // Three numbers an announcement, flat.
  first = true;
  for (const SaidLine& l : r.said()) {
    if (!first) j += ',';
    first = false;
    json_integer(j, l.t_us);
    j += ',';
    json_integer(j, l.code);
    j += ',';
    json_integer(j, l.duration_us);
  }
  j += "],\"phrases\":[";
  // The first element belongs to code 1, so the text of a code is at code - 1. A missing phrase
  // becomes an empty string to keep that order. AudioTrack::open() goes through the same codes, 1
  // to 5.
  for (int code = 1; code <= 5; ++code) {
    if (code > 1) j += ',';
    const char* p = speech_phrase(code);
    json_string(j, p ? p : "");
  }
  j += ']';
  // Without audio the key is left out altogether, not written as empty.
  if (audio) {
    j += ",\"sounds\":{";
    first = true;
    for (const auto& [code, sound] : audio->sounds()) {
      // sounds() also holds codes that the run never said; leaving them out keeps their samples
      // from swelling the page.
      if (!audio->said(code)) continue;
      if (!first) j += ',';
      first = false;
      // The quotes are put in by hand because base64 digits need no escaping in JSON.
      j += '"' + std::to_string(code) + "\":\"data:audio/wav;base64,";
      base64(j, wav_file(sound));
      j += '"';
    }
    j += '}';
  }
  j += '}';

  std::fputs(kReplayPageHead, out);
  std::fwrite(j.data(), 1, j.size(), out);
  std::fputs(kReplayPageTail, out);
  // The writes above are not checked one by one: fflush() pushes out what is buffered, and
  // ferror() still knows of an earlier failure.
  return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace sim
