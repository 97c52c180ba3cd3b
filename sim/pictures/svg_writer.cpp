/* svg_writer.cpp -- the drawing of a run: room, obstacles, items, the path
 * coloured by activity, event markers with their times, legend, scale. */
#include "sim/pictures/svg_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/base/json.h"
#include "sim/base/utf8.h"
#include "sim/pictures/label_place.h"
#include "sim/pictures/picture_style.h"
#include "sim/world/angles.h"

namespace sim {

namespace {

// Turns a finished recording into one SVG document, printed piece by piece to a stream. Shapes go
// into a group flipped to the room's frame, y up, while text, legend and scale bar use the
// drawing's own frame, y down; sx() and sy() convert from the first to the second. Events are
// grouped into clusters, which the marks, their letters and the time labels share. Labels come
// after the shapes: a placer is first told what the drawing occupies, then each label takes the
// first free spot and blocks it for those that follow.
constexpr double kMargin = 40;  // around the room
constexpr double kLegendWidth = 290;
constexpr double kBottom = 50;  // under the room: the scale bar
// Past this many markers the room has no place left for time labels: the
// times stay in each marker's title.
constexpr std::size_t kMaxLabelledEvents = 400;

// Used for text content of elements. The recording's text goes through here before it is printed,
// since one stray & or < would make the whole drawing unreadable to an XML parser.
std::string xml(const std::string& text) {
  // Well-formed UTF-8 as the drawing declares it.
  const std::string s = valid_utf8(text);
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // The cast matters: where char is signed, the bytes of a multi-byte UTF-8 character are
      // negative and would count as control characters. The replacement is U+FFFD in its three
      // UTF-8 bytes.
      default:
        // XML has no place for the other control characters.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
          out += "\xEF\xBF\xBD";
        else
          out += c;
    }
  }
  return out;
}

std::string secs(std::int64_t t_us) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", static_cast<double>(t_us) * 1e-6);
  return b;
}

std::string secs1(std::int64_t t_us) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", static_cast<double>(t_us) * 1e-6);
  return b;
}

// A coordinate as the page writes its numbers: trailing zeros off, so that
// the drawing of a long run stays small.
std::string num(double v) {
  std::string s;
  json_number(s, v);
  return s;
}

// Holds the recording by reference and the stream without owning it, so both must outlive the
// object. Nothing is buffered here: the order of the calls is the order of the elements, and later
// elements cover earlier ones.
class Svg {
 public:
  Svg(const Recording& r, std::FILE* out) : r_(r), out_(out) {}

  void write() {
    // One unit of the drawing is one centimetre of the room. A room 400 wide gives 400 + 80 + 290
    // = 770.
    const double w = r_.width() + 2 * kMargin + kLegendWidth;
    const double h = drawing_height();
    std::fprintf(out_,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
                 "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                 "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%s\" "
                 "height=\"%s\" viewBox=\"0 0 %s %s\" font-family=\"sans-serif\">\n",
                 num(w).c_str(), num(h).c_str(), num(w).c_str(), num(h).c_str());
    std::fprintf(out_, "<title>binbot-sim run, seed %llu: %d visit%s, %s s</title>\n",
                 static_cast<unsigned long long>(r_.seed()), r_.visits(),
                 r_.visits() == 1 ? "" : "s", secs1(r_.end_us()).c_str());
    std::fprintf(out_, "<rect x=\"0\" y=\"0\" width=\"%s\" height=\"%s\" fill=\"#ffffff\"/>\n",
                 num(w).c_str(), num(h).c_str());
    std::fprintf(out_,
                 "<text x=\"%s\" y=\"24\" font-size=\"15\" fill=\"#212121\">binbot-sim, seed %llu: "
                 "%d visit%s in %s s of virtual time</text>\n",
                 num(kMargin).c_str(), static_cast<unsigned long long>(r_.seed()), r_.visits(),
                 r_.visits() == 1 ? "" : "s", secs1(r_.end_us()).c_str());
    // The room goes first so that the letters of labels() land on top of the marks drawn by
    // markers().
    room();
    labels();
    scale_bar();
    legend();
    std::fputs("</svg>\n", out_);
  }

 private:
  // Room frame to drawing frame (y down).
  double sx(double x) const { return kMargin + x; }
  // Must agree with the transform in room(). In a room 300 high, y = 0 maps to 340 and y = 300 to
  // 40, just as translate(40,340) scale(1,-1) does.
  double sy(double y) const { return kMargin + r_.height() - y; }

  void room() {
    // Inside this group coordinates are the recording's own. Text would come out mirrored here,
    // which is why the letters of the marks are left to labels().
    std::fprintf(out_, "<g id=\"room\" transform=\"translate(%s,%s) scale(1,-1)\">\n",
                 num(kMargin).c_str(), num(kMargin + r_.height()).c_str());
    std::fprintf(out_,
                 "<rect x=\"0\" y=\"0\" width=\"%s\" height=\"%s\" fill=\"#fafafa\" "
                 "stroke=\"#424242\" stroke-width=\"3\"/>\n",
                 num(r_.width()).c_str(), num(r_.height()).c_str());
    std::fputs("<g stroke=\"#e0e0e0\" stroke-width=\"1\">\n", out_);
    // Grid lines stop short of the far wall: a room 300 wide gets lines at 100 and 200, and the
    // frame itself stands at 300.
    for (double x = 100; x < r_.width(); x += 100)
      std::fprintf(out_, "<line x1=\"%s\" y1=\"0\" x2=\"%s\" y2=\"%s\"/>\n", num(x).c_str(),
                   num(x).c_str(), num(r_.height()).c_str());
    for (double y = 100; y < r_.height(); y += 100)
      std::fprintf(out_, "<line x1=\"0\" y1=\"%s\" x2=\"%s\" y2=\"%s\"/>\n", num(y).c_str(),
                   num(r_.width()).c_str(), num(y).c_str());
    std::fputs("</g>\n", out_);
    obstacles();
    items();
    path();
    markers();
    std::fputs("</g>\n", out_);
  }

  // A negative until means the obstacle stood to the end. From 0 to 12500000 gives "0.0-12.5 s",
  // from 5000000 to -1 gives "5.0-end s".
  static std::string window(std::int64_t from, std::int64_t until) {
    if (from <= 0 && until < 0) return "the whole run";
    return secs1(from) + "-" + (until < 0 ? std::string("end") : secs1(until)) + " s";
  }

  void obstacles() {
    std::fputs("<g id=\"obstacles\">\n", out_);
    for (const ObstacleTrack& o : r_.obstacles())
      std::fprintf(out_,
                   "<circle class=\"obstacle\" cx=\"%s\" cy=\"%s\" r=\"%s\" fill=\"#8d6e63\" "
                   "fill-opacity=\"0.45\" stroke=\"#4e342e\" stroke-width=\"1.5\">"
                   "<title>obstacle, %s</title></circle>\n",
                   num(o.x).c_str(), num(o.y).c_str(), num(o.radius).c_str(),
                   window(o.from_us, o.until_us).c_str());
    std::fputs("</g>\n", out_);
  }

  void items() {
    std::fputs("<g id=\"items\">\n", out_);
    for (const ItemTrack& it : r_.items()) {
      // A negative taken_us means never collected, and lost_visit 0 means never lost. An item can
      // be both lost and collected later: it then gets the collected class and fill, but its title
      // tells both and it keeps the cross.
      const bool taken = it.taken_us >= 0;
      const char* cls = taken ? "item collected" : it.lost_visit ? "item lost" : "item lying";
      std::string title = "red item from " + secs1(it.from_us) + " s";
      if (taken) title += ", collected at " + secs1(it.taken_us) + " s";
      if (it.lost_visit) title += ", lost by visit " + std::to_string(it.lost_visit);
      if (!taken) title += ", still there at the end";
      std::fprintf(
          out_,
          "<circle class=\"%s\" cx=\"%s\" cy=\"%s\" r=\"%s\" fill=\"%s\" stroke=\"#b71c1c\" "
          "stroke-width=\"2\"><title>%s</title></circle>\n",
          cls, num(it.x).c_str(), num(it.y).c_str(), num(it.radius).c_str(),
          taken ? "#ffcdd2" : "#e53935", title.c_str());
      if (it.lost_visit) {
        // The ends of the cross lie 0.8 * sqrt(2), about 1.13 radii from the centre, so they reach
        // just past the circle's edge.
        const double d = it.radius * 0.8;
        std::fprintf(
            out_, "<path d=\"M%s %sL%s %sM%s %sL%s %s\" stroke=\"#000000\" stroke-width=\"2\"/>\n",
            num(it.x - d).c_str(), num(it.y - d).c_str(), num(it.x + d).c_str(),
            num(it.y + d).c_str(), num(it.x - d).c_str(), num(it.y + d).c_str(),
            num(it.x + d).c_str(), num(it.y - d).c_str());
      }
    }
    std::fputs("</g>\n", out_);
  }

  // One polyline per stretch of one activity; turns in place as small arcs,
  // stops at the target as rings.
  void path() {
    const auto& k = r_.keyframes();
    std::fputs("<g id=\"path\" fill=\"none\" stroke-linejoin=\"round\" stroke-linecap=\"round\">\n",
               out_);
    std::size_t i = 0;
    // The inner loop moves j on by at least one, as k[i] equals itself, so the outer loop ends.
    // With activities A A B B the stretches are keyframes 0..2 and 2..3: the shared keyframe 2
    // joins the two lines without a gap. Fewer than two keyframes draw nothing, and the last
    // keyframe's own activity starts no stretch.
    while (i + 1 < k.size()) {
      std::size_t j = i;
      while (j + 1 < k.size() && k[j].activity == k[i].activity) ++j;
      // Keyframes i..j: the stretch ends where the next activity begins.
      const Activity a = k[i].activity;
      std::string pts;
      for (std::size_t n = i; n <= j; ++n) {
        if (!pts.empty()) pts += ' ';
        pts += num(k[n].x) + "," + num(k[n].y);
      }
      std::fprintf(out_,
                   "<polyline class=\"path %s\" points=\"%s\" stroke=\"%s\" stroke-width=\"%s\"%s>"
                   "<title>%s %s-%s s</title></polyline>\n",
                   activity_slug(a), pts.c_str(), activity_colour(a), stroke_width(a),
                   a == Activity::kAvoid ? " stroke-dasharray=\"6,3\"" : "", activity_name(a),
                   secs(k[i].t_us).c_str(), secs(k[j].t_us).c_str());
      // A keyframe's mode and activity describe the way to the next one, so this stops before j,
      // which also keeps k[n + 1] in range. The ring is drawn once per waiting stretch, at its
      // first keyframe.
      for (std::size_t n = i; n < j; ++n) {
        if (k[n].mode == 2) turn_arc(k[n], k[n + 1]);
        if (a == Activity::kWaiting && n == i)
          std::fprintf(out_,
                       "<circle class=\"stop\" cx=\"%s\" cy=\"%s\" r=\"%s\" stroke=\"%s\" "
                       "stroke-width=\"3\"><title>waiting at the target %s-%s s</title></circle>\n",
                       num(k[n].x).c_str(), num(k[n].y).c_str(), num(kRobotRadius).c_str(),
                       activity_colour(a), secs1(k[i].t_us).c_str(), secs1(k[j].t_us).c_str());
      }
      i = j;
    }
    std::fputs("</g>\n", out_);
  }

  void turn_arc(const Keyframe& a, const Keyframe& b) {
    // Headings are in degrees and the difference is not wrapped: 350 to 370 is a short turn of 20,
    // while 350 to 10 counts as -340 and is drawn the long way round. Turns below one degree are
    // skipped; blocked() uses the same limit.
    const double sweep = b.heading - a.heading;
    if (std::fabs(sweep) < 1) return;
    const double r = 12;
    // A turn from 0 to 90 at (100,100) starts at (112,100) and ends at (100,112), with large-arc
    // flag 0 and sweep flag 1.
    const double h0 = a.heading * kRadPerDeg, h1 = b.heading * kRadPerDeg;
    // In the room's frame (y up) a counter-clockwise turn has sweep flag 1.
    std::fprintf(out_,
                 "<path class=\"turn %s\" d=\"M%s %sA%s %s 0 %d %d %s %s\" stroke=\"%s\" "
                 "stroke-width=\"2\"/>\n",
                 activity_slug(a.activity), num(a.x + r * std::cos(h0)).c_str(),
                 num(a.y + r * std::sin(h0)).c_str(), num(r).c_str(), num(r).c_str(),
                 std::fabs(sweep) > 180 ? 1 : 0, sweep > 0 ? 1 : 0,
                 num(a.x + r * std::cos(h1)).c_str(), num(a.y + r * std::sin(h1)).c_str(),
                 activity_colour(a.activity));
  }

  // The back-off goes back over the approach: the approach is drawn wide
  // beneath it so that both show.
  static const char* stroke_width(Activity a) {
    // These strings go into the SVG as they are, and blocked() reads them back with atof() to keep
    // labels off the line, so they must stay plain numbers.
    return a == Activity::kApproach ? "7" : a == Activity::kAvoid ? "3" : "2.5";
  }

  // Events that happen at one spot share a cluster: their marks side by
  // side, their times in one label.
  struct Cluster {
    // The position is that of the first event and does not move as others join, so a cluster can't
    // drift along the path. The pointers refer to the recording's own events, which must stay in
    // place while clusters are in use.
    double x, y;
    std::vector<const Event*> events;
  };

  std::vector<Cluster> clusters() const {
    std::vector<Cluster> out;
    for (const Event& e : r_.events()) {
      // Kinds without a letter get no mark. Later code relies on this: each cluster holds at least
      // one event, and each event in it has a letter to print.
      if (!event_mark(e.kind).letter) continue;
      // Look back a little way only: a long run has thousands of spots.
      Cluster* near = nullptr;
      // Runs from the newest cluster backwards over at most 40. The decrement happens in the test,
      // so n is already a valid index in the body and the first one looked at is out.size() - 1.
      for (std::size_t n = out.size(); n-- > 0 && out.size() - n <= 40;)
        if (std::hypot(out[n].x - e.x, out[n].y - e.y) < 12) {
          near = &out[n];
          break;
        }
      // A spot 12 or more away from the clusters looked at opens a new one. near is not used after
      // push_back(), which may move the elements it would point to.
      if (near)
        near->events.push_back(&e);
      else
        out.push_back({e.x, e.y, {&e}});
    }
    return out;
  }

  // Draws the discs and their titles only. labels() builds the same clusters again and uses the
  // same spacing of 13, so each letter falls on its disc; change the two together.
  void markers() {
    std::fputs("<g id=\"events\">\n", out_);
    for (const Cluster& c : clusters()) {
      for (std::size_t n = 0; n < c.events.size(); ++n) {
        const Event& e = *c.events[n];
        const EventMark m = event_mark(e.kind);
        // Side by side along x, the first on the robot's spot.
        const double x = c.x + 13.0 * static_cast<double>(n), y = c.y;
        std::fprintf(out_,
                     "<g class=\"event\"><title>%s s %s: %s</title>"
                     "<circle cx=\"%s\" cy=\"%s\" r=\"6.5\" fill=\"%s\" stroke=\"#ffffff\" "
                     "stroke-width=\"1\"/></g>\n",
                     secs(e.t_us).c_str(), event_kind_name(e.kind), xml(e.text).c_str(),
                     num(x).c_str(), num(y).c_str(), m.colour);
      }
    }
    std::fputs("</g>\n", out_);
  }

  // Text outside the flipped group, so that it reads upright. Each label
  // goes where it overlaps nothing: not the path, a mark, an item, an
  // obstacle, a wall or another label (label_place.h).
  void labels() {
    std::fputs("<g id=\"labels\" font-size=\"9\" fill=\"#212121\">\n", out_);
    const std::vector<Cluster> cs = clusters();
    std::size_t marks = 0;
    for (const Cluster& c : cs) {
      for (std::size_t n = 0; n < c.events.size(); ++n) {
        // The letter's baseline is 3 below the disc's centre, as y grows downwards here, which
        // makes the 8-unit letter look centred.
        const EventMark m = event_mark(c.events[n]->kind);
        std::fprintf(out_,
                     "<text class=\"letter\" x=\"%s\" y=\"%s\" text-anchor=\"middle\" "
                     "font-size=\"8\" font-weight=\"bold\" fill=\"#ffffff\">%s</text>\n",
                     num(sx(c.x + 13.0 * static_cast<double>(n))).c_str(), num(sy(c.y) + 3).c_str(),
                     xml(m.letter).c_str());
      }
      marks += c.events.size();
    }
    // The placer must know the whole picture before the first label is placed. Obstacle labels
    // then choose before the times, so in a crowded room the times are the ones that give way.
    LabelPlacer placer = blocked(cs);
    for (const ObstacleTrack& o : r_.obstacles()) {
      const double r = o.radius + 1;
      const Box around{sx(o.x) - r, sy(o.y) - r, sx(o.x) + r, sy(o.y) + r};
      place(placer, around, {window(o.from_us, o.until_us)}, "window", "#4e342e");
    }
    // Above the limit no time label is tried, both counts stay 0 and the note at the end is not
    // printed.
    std::size_t left_out = 0, groups = 0;
    if (marks <= kMaxLabelledEvents) {
      for (const Cluster& c : cs) {
        // "27.9 A, 30.6 T, ..." a few to a line: the fewer lines that fit.
        ++groups;
        // The box around the cluster's row of marks, with 7.5 being the disc's radius plus 1.
        // Three events give a box 26 + 15 = 41 wide. The size() - 1 is unsigned, and holds because
        // a cluster is never empty.
        const Box row{sx(c.x) - 7.5, sy(c.y) - 7.5,
                      sx(c.x + 13.0 * static_cast<double>(c.events.size() - 1)) + 7.5,
                      sy(c.y) + 7.5};
        bool placed = false;
        // Only the last try, one time per line, may go far away with a leader line. Five events
        // are tried as lines of 4 and 1, then 2, 2 and 1, then five lines of one.
        for (const std::size_t per_line : {std::size_t{4}, std::size_t{2}, std::size_t{1}}) {
          std::vector<std::string> lines;
          for (std::size_t n = 0; n < c.events.size(); ++n) {
            if (n % per_line == 0) lines.emplace_back();
            std::string& line = lines.back();
            if (!line.empty()) line += ", ";
            line += secs1(c.events[n]->t_us) + " " + event_mark(c.events[n]->kind).letter;
          }
          if ((placed = place(placer, row, lines, "times", nullptr, per_line > 1))) break;
        }
        if (!placed) ++left_out;
      }
    }
    std::fputs("</g>\n", out_);
    // Printed after the group and below the scale bar, at 88 plus the room's height, which stays
    // inside the drawing because its height is at least the room's plus 130.
    if (left_out > 0)
      std::fprintf(out_,
                   "<text id=\"left-out\" x=\"%s\" y=\"%s\" font-size=\"11\" fill=\"#212121\">"
                   "times of %zu of %zu places in their marks' titles only (no room)</text>\n",
                   num(kMargin).c_str(), num(kMargin + r_.height() + 48).c_str(), left_out, groups);
  }

  // What labels keep clear of: everything the room shows but its floor and
  // grid, the title, the scale and the legend.
  LabelPlacer blocked(const std::vector<Cluster>& cs) const {
    // The area open to labels, as left, top, right and bottom. It starts below the title's
    // baseline at 24 and ends 6 units before the x at which legend() begins, so a change to the
    // legend's position must be made here too.
    LabelPlacer p({2, 32, kMargin * 1.5 + r_.width() + 4, drawing_height() - 2});
    const double x0 = sx(0), x1 = sx(r_.width()), y0 = sy(r_.height()), y1 = sy(0);
    // The four walls. Half of the frame's stroke of 3 plus a gap of 1 gives 2.5.
    p.block_segment(x0, y0, x1, y0, 2.5);
    p.block_segment(x1, y0, x1, y1, 2.5);
    p.block_segment(x1, y1, x0, y1, 2.5);
    p.block_segment(x0, y1, x0, y0, 2.5);
    p.block_box({kMargin - 4, y1 + 18, kMargin + 250, y1 + 36});  // the scale bar
    const auto& k = r_.keyframes();
    for (std::size_t i = 0; i + 1 < k.size(); ++i) {
      // Half the stroke plus 1: the approach, drawn 7 wide, blocks 4.5 to either side of its
      // centre line.
      const double hw = std::atof(stroke_width(k[i].activity)) / 2 + 1;
      p.block_segment(sx(k[i].x), sy(k[i].y), sx(k[i + 1].x), sy(k[i + 1].y), hw);
      // The whole ring is blocked even where only a short arc is drawn.
      if (k[i].mode == 2 && std::fabs(k[i + 1].heading - k[i].heading) >= 1)
        p.block_ring(sx(k[i].x), sy(k[i].y), 12, 2);
      // Only the first keyframe of a waiting stretch has a ring, as in path().
      if (k[i].activity == Activity::kWaiting &&
          (i == 0 || k[i - 1].activity != Activity::kWaiting))
        p.block_ring(sx(k[i].x), sy(k[i].y), kRobotRadius, 2.5);
    }
    // The extra on each radius covers the outer half of the stroke and a little air. For obstacles
    // it must stay below the 1 + 1 that labels() and the smallest gap in place() add, or the
    // closest spots would be lost.
    for (const ItemTrack& it : r_.items()) p.block_disc(sx(it.x), sy(it.y), it.radius + 2);
    for (const ObstacleTrack& o : r_.obstacles()) p.block_disc(sx(o.x), sy(o.y), o.radius + 1.5);
    for (const Cluster& c : cs)
      for (std::size_t n = 0; n < c.events.size(); ++n)
        p.block_disc(sx(c.x + 13.0 * static_cast<double>(n)), sy(c.y), 7.5);
    return p;
  }

  // A label of these lines next to what it names (the box `near`), in the
  // first free place: beside it, then a little farther, then farther with
  // a leader line to it. False, and nothing drawn, when none is free (or,
  // with may_fail, when none is free close by: a label of longer lines
  // should rather be tried first).
  bool place(LabelPlacer& p, const Box& near, const std::vector<std::string>& lines,
             const char* cls, const char* colour, bool may_fail = false) {
    // Text can't be measured here, so a character is taken as 0.62 of the font size, 5.58 units.
    // The longest line counts in bytes, which fits the plain ASCII labels passed in: "27.9 A"
    // comes to 6 * 5.58 + 1 = 34.48. lines must not be empty, since size() - 1 would wrap.
    constexpr double kSize = 9, kLine = 10, kGlyph = 0.62 * kSize;
    std::size_t longest = 0;
    for (const std::string& l : lines) longest = std::max(longest, l.size());
    const double w = kGlyph * static_cast<double>(longest) + 1;
    const double h = kLine * static_cast<double>(lines.size() - 1) + kSize * 1.3;
    const double cx = (near.x0 + near.x1) / 2, cy = (near.y0 + near.y1) / 2;
    std::vector<Box> tries;
    // The order of the candidates is the order of preference, as the first free one wins: small
    // gaps before large, and above or below before the sides.
    for (const double gap : {1.0, 4.0, 9.0, 16.0, 26.0}) {
      for (const double shift : {0.0, -0.25, 0.25, -0.5, 0.5, -0.75, 0.75, -1.0}) {
        // For a single mark, 15 wide, and a label 34.48 wide, a shift of 0.25 starts 8.62 along
        // and is kept, while 0.5 would start at 17.24, past the mark, and is skipped.
        const double x = near.x0 + shift * w;
        // Shifted right past what it names, a label wider than that would
        // float beside nothing.
        if (x > near.x1) continue;
        tries.push_back({x, near.y0 - gap - h, x + w, near.y0 - gap});  // above
        tries.push_back({x, near.y1 + gap, x + w, near.y1 + gap + h});  // below
      }
      for (const double shift : {0.0, -0.5, 0.5}) {
        const double y = cy - h / 2 + shift * h;
        tries.push_back({near.x1 + gap, y, near.x1 + gap + w, y + h});  // right
        tries.push_back({near.x0 - gap - w, y, near.x0 - gap, y + h});  // left
      }
    }
    // Candidates from this index on are the far ones and need a leader line; the loop below tells
    // them apart by index alone.
    const std::size_t close = tries.size();
    if (!may_fail) {
      // Farther, around it, with a leader line.
      for (double reach = 40; reach <= 160; reach += 12)
        for (int a = 0; a < 24; ++a) {
          // Eleven rings of 24 directions, 15 degrees apart, nearest ring first. Each ring starts
          // at the right and goes up, hence the minus on y.
          const double ang = a * 15.0 * kRadPerDeg;
          const double x = cx + reach * std::cos(ang), y = cy - reach * std::sin(ang);
          tries.push_back({x - w / 2, y - h / 2, x + w / 2, y + h / 2});
        }
    }
    for (std::size_t i = 0; i < tries.size(); ++i) {
      const Box& b = tries[i];
      if (!p.free(b)) continue;
      double lx0 = 0, ly0 = 0, lx1 = 0, ly1 = 0;
      const bool leader = i >= close;
      if (leader) {
        // From the box's nearest point to what it names.
        lx0 = std::clamp(cx, b.x0, b.x1);
        ly0 = std::clamp(cy, b.y0, b.y1);
        lx1 = std::clamp(lx0, near.x0, near.x1);
        ly1 = std::clamp(ly0, near.y0, near.y1);
        if (!p.clear_of_labels(lx0, ly0, lx1, ly1)) continue;
      }
      // Taken only once the leader has passed its check, so that a rejected spot is not left
      // blocked for later labels.
      p.take(b);
      if (leader)
        std::fprintf(out_,
                     "<line class=\"leader\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" "
                     "stroke=\"#9e9e9e\" stroke-width=\"0.8\"/>\n",
                     num(lx0).c_str(), num(ly0).c_str(), num(lx1).c_str(), num(ly1).c_str());
      // Baselines lie at 9, 19, 29 below the box's top; the rest of the height leaves room for
      // commas. Without a colour no fill is written and the text inherits that of the labels
      // group.
      for (std::size_t l = 0; l < lines.size(); ++l)
        std::fprintf(out_, "<text class=\"%s\" x=\"%s\" y=\"%s\"%s%s%s>%s</text>\n", cls,
                     num(b.x0).c_str(), num(b.y0 + kSize + kLine * static_cast<double>(l)).c_str(),
                     colour ? " fill=\"" : "", colour ? colour : "", colour ? "\"" : "",
                     xml(lines[l]).c_str());
      return true;
    }
    return false;
  }

  // Shared by write() and blocked(), so labels can't be placed below the visible edge. A room 300
  // high would need 430 and gets 480; one 400 high gets 530.
  double drawing_height() const { return std::max(r_.height() + 2 * kMargin + kBottom, 480.0); }

  void scale_bar() {
    // The bar is 100 units long, one metre at one unit per centimetre. blocked() reserves a box
    // for it and its text at fixed offsets, which must follow if the bar moves or the text grows.
    const double x0 = kMargin, y0 = kMargin + r_.height() + 28;
    std::fprintf(out_,
                 "<g id=\"scale\" stroke=\"#212121\" stroke-width=\"2\">"
                 "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\"/>"
                 "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\"/>"
                 "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\"/>"
                 "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\"/></g>\n"
                 "<text x=\"%s\" y=\"%s\" font-size=\"11\" fill=\"#212121\">1 m (grid 1 m; "
                 "room %s x %s cm)</text>\n",
                 num(x0).c_str(), num(y0).c_str(), num(x0 + 100).c_str(), num(y0).c_str(),
                 num(x0).c_str(), num(y0 - 5).c_str(), num(x0).c_str(), num(y0 + 5).c_str(),
                 num(x0 + 50).c_str(), num(y0 - 3).c_str(), num(x0 + 50).c_str(),
                 num(y0 + 3).c_str(), num(x0 + 100).c_str(), num(y0 - 5).c_str(),
                 num(x0 + 100).c_str(), num(y0 + 5).c_str(), num(x0 + 110).c_str(),
                 num(y0 + 4).c_str(), num(r_.width()).c_str(), num(r_.height()).c_str());
  }

  void legend() {
    const double x = kMargin * 1.5 + r_.width() + 10;
    // y is the baseline of the current row and runs down through the whole legend: 15 to the next
    // row, 16 after a heading, about 22 between sections. A new row must advance it, or the next
    // one prints over it.
    double y = kMargin + 10;
    std::fprintf(out_, "<g id=\"legend\" font-size=\"11\" fill=\"#212121\">\n");
    std::fprintf(out_, "<text x=\"%s\" y=\"%s\" font-weight=\"bold\">The robot's path</text>\n",
                 num(x).c_str(), num(y).c_str());
    y += 16;
    // Starts at 1, so the activity with value 0 has no row. The cast needs the activities to be
    // numbered without gaps below kActivities.
    for (int i = 1; i < kActivities; ++i) {
      const Activity a = static_cast<Activity>(i);
      std::fprintf(
          out_,
          "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"%s\" stroke-width=\"3\"%s/>"
          "<text x=\"%s\" y=\"%s\">%s</text>\n",
          num(x).c_str(), num(y - 4).c_str(), num(x + 26).c_str(), num(y - 4).c_str(),
          activity_colour(a), a == Activity::kAvoid ? " stroke-dasharray=\"6,3\"" : "",
          num(x + 34).c_str(), num(y).c_str(),
          a == Activity::kWaiting ? "waiting at the target (ring)" : activity_name(a));
      y += 15;
    }
    std::fprintf(out_, "<text x=\"%s\" y=\"%s\">small arcs: turns on the spot</text>\n",
                 num(x).c_str(), num(y).c_str());
    y += 22;
    std::fprintf(out_, "<text x=\"%s\" y=\"%s\" font-weight=\"bold\">Room</text>\n", num(x).c_str(),
                 num(y).c_str());
    y += 16;
    // The fills repeat those written in items() and obstacles(); nothing links them, so change
    // both places together.
    const struct {
      const char* fill;
      const char* text;
    } things[] = {{"#e53935", "red item, still there at the end"},
                  {"#ffcdd2", "red item, collected"},
                  {"#8d6e63", "obstacle (label: when it stood)"}};
    for (const auto& t : things) {
      std::fprintf(out_,
                   "<circle cx=\"%s\" cy=\"%s\" r=\"6\" fill=\"%s\" stroke=\"#424242\"/>"
                   "<text x=\"%s\" y=\"%s\">%s</text>\n",
                   num(x + 13).c_str(), num(y - 4).c_str(), t.fill, num(x + 34).c_str(),
                   num(y).c_str(), t.text);
      y += 15;
    }
    // The relative path draws one diagonal, goes back up 8 and draws the other. It spans x + 9 to
    // x + 17, centred at x + 13 like the circles above it.
    std::fprintf(out_,
                 "<path d=\"M%s %sl8 8m0 -8l-8 8\" stroke=\"#000000\" stroke-width=\"2\"/>"
                 "<text x=\"%s\" y=\"%s\">red item the approach lost</text>\n",
                 num(x + 9).c_str(), num(y - 8).c_str(), num(x + 34).c_str(), num(y).c_str());
    y += 22;
    std::fprintf(
        out_,
        "<text x=\"%s\" y=\"%s\" font-weight=\"bold\">Events (label: virtual time, s)</text>\n",
        num(x).c_str(), num(y).c_str());
    y += 16;
    for (int i = 0; i < kEventKinds; ++i) {
      const EventKind k = static_cast<EventKind>(i);
      const EventMark m = event_mark(k);
      // The same test as in clusters(), so the legend explains exactly the kinds that can have a
      // mark.
      if (!m.letter) continue;
      std::fprintf(out_,
                   "<circle cx=\"%s\" cy=\"%s\" r=\"6.5\" fill=\"%s\"/>"
                   "<text x=\"%s\" y=\"%s\" text-anchor=\"middle\" font-size=\"8\" "
                   "font-weight=\"bold\" fill=\"#ffffff\">%s</text>"
                   "<text x=\"%s\" y=\"%s\">%s</text>\n",
                   num(x + 13).c_str(), num(y - 4).c_str(), m.colour, num(x + 13).c_str(),
                   num(y - 1).c_str(), xml(m.letter).c_str(), num(x + 34).c_str(), num(y).c_str(),
                   event_kind_name(k));
      y += 15;
    }
    std::fputs("</g>\n", out_);
  }

  const Recording& r_;
  std::FILE* out_;
};

}  // namespace

// Results of the single prints are not checked, as a failed write sets the stream's error flag,
// which stays set. Flushing first brings out errors of data still buffered, such as a full disk.
// The stream is left open for the caller to close.
bool write_svg(const Recording& r, std::FILE* out) {
  Svg(r, out).write();
  return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace sim
