/* test_campaign.cpp -- the campaign's own pieces: scenarios from numbers,
 * the stdout check, the worker's report, the run tokens, the limits of a
 * return's end pose, the voice's invariant. The invariants as a whole are tested by the planted
 * campaigns (CMakeLists.txt). */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "campaign/log_lines.h"
#include "campaign/result.h"
#include "campaign/return_check.h"
#include "campaign/scenario.h"
#include "campaign/server.h"
#include "campaign/voice_check.h"

namespace {

using campaign::Fault;

TEST(CampaignStdout, AcceptsTheRoutinesLinesOnly) {
  struct Case {
    const char* out;
    const char* stray;  // "" when every line is the routines'
  };
  const Case cases[] = {
      {"\n 探索ルーチン[0]開始\n動作モード : 回転[135]\n前方に赤色を認識 (比率 = 12, 角度 = -7)\n",
       ""},
      {"\n追跡ルーチン開始\n\r赤色を認識(y = 120)  直進中\n\r赤色を認識(y = 151)  "
       "ゴミの前まできた\n",
       ""},
      {"\r赤色を認識(y = 140)  前方超音波反応\n\n 回避ルーチン開始\n回避モード : 後退\n", ""},
      {"cir_dir = -30\n巡回ルートへ戻る\ncir_dir = 4\n", ""},
      {"直進中\nnotify: not sent: the service answered 500\n",
       "notify: not sent: the service answered 500"},
      {"Lux: 10\n", "Lux: 10"},
      {"cir_dir = \n", "cir_dir = "},
      {"cir_dir = 3x\n", "cir_dir = 3x"},
      {"\r赤色を認識(y = 120) 直進中\n", "赤色を認識(y = 120) 直進中"},
      {"満杯中満杯中\n", "満杯中満杯中"},
  };
  for (const Case& c : cases) EXPECT_EQ(campaign::stray_stdout(c.out), c.stray) << c.out;
}

// A return's end against where it should be, at the documented limits: 1 cm
// and 1 degree exact, plus three standard deviations of the drive's errors
// over the runs and the coast of a cut-short run when they are on.
TEST(CampaignReturnPose, EndsWithinTheDocumentedLimitsOnly) {
  const sim::DriveError off{};
  sim::DriveError on;
  on.on = true;
  struct Case {
    const char* what;
    const sim::DriveError* e;
    double straight_cm;
    int turn_deg, coast_speed;
    double dx, dy, dh;  // the end's offset from the expected pose
    bool ok;
  };
  // With errors on: 200 cm of runs give 6 cm, a run cut short at 20 cm/s
  // coasts 2 cm, a turn of 30 degrees 1.35 degrees.
  const Case cases[] = {
      {"exact", &off, 200, 30, 20, 0, 0, 0, true},
      {"0.9 cm off", &off, 200, 30, 20, 0.6, -0.6, 0, true},
      {"1.1 cm off", &off, 200, 30, 20, 1.1, 0, 0, false},
      {"2 cm off sideways", &off, 200, 30, 20, 0, 2, 0, false},
      {"12 cm short", &off, 200, 30, 20, 12, 0, 0, false},
      {"0.9 degrees", &off, 200, 30, 20, 0, 0, 0.9, true},
      {"1.2 degrees", &off, 200, 30, 20, 0, 0, -1.2, false},
      {"the wrong way round", &off, 200, 30, 20, 0, 0, 60, false},
      {"8.9 cm with errors", &on, 200, 30, 20, 8.9, 0, 0, true},
      {"9.1 cm with errors", &on, 200, 30, 20, 9.1, 0, 0, false},
      {"7.1 cm, no coast", &on, 200, 30, 0, 7.1, 0, 0, false},
      {"2.3 degrees with errors", &on, 200, 30, 20, 0, 0, 2.3, true},
      {"2.4 degrees with errors", &on, 200, 30, 20, 0, 0, 2.4, false},
      {"12 cm short of 100 cm with errors", &on, 100, 30, 20, 12, 0, 0, false},
  };
  const sim::Pose expected{300, 200, 359.5};
  for (const Case& c : cases) {
    const campaign::Allowance a =
        campaign::return_allowance(*c.e, c.straight_cm, c.turn_deg, c.coast_speed);
    const sim::Pose end{expected.x + c.dx, expected.y + c.dy,
                        std::fmod(expected.heading + c.dh + 360, 360)};
    EXPECT_EQ(campaign::misplaced(expected, end, a).empty(), c.ok) << c.what;
  }
}

// ---- the voice's invariant ----

TEST(CampaignVoice, HoldsTheVoiceToOneWaitingAnnouncementTheNewest) {
  // One step of a run: a code asked for (speak), an announcement begun (of
  // 2 s), or time passing; times in seconds.
  struct Step {
    char kind;  // 'a' asked, 's' spoken, 't' time
    int code;
    double t;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool ok;
  };
  const Case cases[] = {
      {"asked in silence, begun at once, repeats dropped",
       {{'a', 2, 0}, {'s', 2, 0}, {'a', 2, 0.5}, {'a', 2, 1.9}, {'t', 0, 3}},
       true},
      {"the newest of two waiting codes follows at the end",
       {{'a', 5, 0}, {'s', 5, 0}, {'a', 3, 1}, {'a', 4, 1.5}, {'s', 4, 2}, {'t', 0, 5}},
       true},
      {"asked again once silent", {{'a', 2, 0}, {'s', 2, 0}, {'a', 2, 2.5}, {'s', 2, 2.5}}, true},
      {"a queue: the older waiting code said first",
       {{'a', 5, 0}, {'s', 5, 0}, {'a', 3, 1}, {'a', 4, 1.5}, {'s', 3, 2}},
       false},
      {"begun while another is still said",
       {{'a', 5, 0}, {'s', 5, 0}, {'a', 3, 1}, {'s', 3, 1}},
       false},
      {"a waiting code never said", {{'a', 5, 0}, {'s', 5, 0}, {'a', 3, 1}, {'t', 0, 2.5}}, false},
      {"asked in silence, not begun", {{'a', 2, 0}, {'t', 0, 0.1}}, false},
      {"begun late, after the silence it was asked in", {{'a', 2, 0}, {'s', 2, 0.2}}, false},
      {"begun unasked", {{'s', 4, 0}}, false},
  };
  for (const Case& c : cases) {
    campaign::VoiceCheck check;
    std::string wrong;
    for (const Step& s : c.steps) {
      const auto us = static_cast<std::int64_t>(std::llround(s.t * 1e6));
      const std::string w = s.kind == 'a'   ? check.asked(s.code, us)
                            : s.kind == 's' ? check.spoken(s.code, us, 2'000'000)
                                            : check.at(us);
      if (wrong.empty()) wrong = w;
    }
    EXPECT_EQ(wrong.empty(), c.ok) << c.what << ": " << wrong;
  }
}

// ---- the table of log lines against the routines' own sources ----

struct Literal {
  std::string text;  // escapes undone
  bool printed;      // the argument of puts or printf itself
};

// The string literals of a C++ source, comments left out.
std::vector<Literal> literals(const std::string& src) {
  std::vector<Literal> out;
  std::size_t i = 0;
  const auto before = [&src](std::size_t at) {
    std::size_t k = at;
    while (k > 0 && src[k - 1] == ' ') --k;
    const std::string_view head(src.data(), k);
    for (const std::string_view call : {"puts(", "printf("}) {
      if (!head.ends_with(call)) continue;
      const std::size_t start = head.size() - call.size();
      const char c = start > 0 ? head[start - 1] : ' ';
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return true;  // not fputs
    }
    return false;
  };
  while (i < src.size()) {
    if (src.compare(i, 2, "//") == 0) {
      i = src.find('\n', i);
      if (i == std::string::npos) break;
    } else if (src.compare(i, 2, "/*") == 0) {
      i = src.find("*/", i + 2);
      if (i == std::string::npos) break;
      i += 2;
    } else if (src[i] == '\'') {
      i = src.find('\'', i + (src[i + 1] == '\\' ? 3 : 2)) + 1;
    } else if (src[i] == '"') {
      Literal lit{"", before(i)};
      for (++i; i < src.size() && src[i] != '"'; ++i) {
        if (src[i] != '\\') {
          lit.text += src[i];
          continue;
        }
        const char e = src[++i];
        lit.text += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
      }
      ++i;
      out.push_back(lit);
    } else {
      ++i;
    }
  }
  return out;
}

// What the routines print on stdout, each piece between line ends: the
// literals they hand to puts and printf, and their Japanese literals
// (handed on to puts through a variable). The notification module's
// sources are not the routines': they write on stderr, and their Japanese
// is the message sent.
std::set<std::string> printed_pieces() {
  std::set<std::string> pieces;
  const std::filesystem::path root = BINBOT_SOURCE_DIR;
  for (const char* dir : {"search", "collect", "avoid"}) {
    for (const auto& entry : std::filesystem::directory_iterator(root / dir)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      if (entry.path().filename().string().starts_with("notify")) continue;
      std::ifstream in(entry.path());
      const std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (const Literal& lit : literals(src)) {
        const bool japanese =
            std::any_of(lit.text.begin(), lit.text.end(), [](char c) { return (c & 0x80) != 0; });
        if (!lit.printed && !japanese) continue;
        std::size_t from = 0;
        while (from <= lit.text.size()) {
          const std::size_t end = std::min(lit.text.find_first_of("\n\r", from), lit.text.size());
          if (end > from) pieces.insert(lit.text.substr(from, end - from));
          from = end + 1;
        }
      }
    }
  }
  return pieces;
}

std::string with_numbers(std::string pattern) {
  for (std::size_t at; (at = pattern.find("%d")) != std::string::npos;)
    pattern.replace(at, 2, "-12");
  return pattern;
}

TEST(CampaignStdout, TheTableHoldsEveryLineTheRoutinesPrintAndNoOther) {
  const std::set<std::string> printed = printed_pieces();
  ASSERT_GT(printed.size(), 30u) << "the routines' sources not found under " << BINBOT_SOURCE_DIR;
  for (const std::string& piece : printed) {
    // printf's own formats, but for %d, would be a line the table cannot match.
    ASSERT_EQ(with_numbers(piece).find('%'), std::string::npos) << piece;
    EXPECT_EQ(campaign::stray_stdout(with_numbers(piece) + "\n"), "") << piece;
  }
  for (const char* line : campaign::log_lines())
    EXPECT_TRUE(printed.count(line)) << "in the table, printed by no routine: " << line;
}

TEST(CampaignScenario, ANumberGivesOneScenarioWithinTheCatalogue) {
  constexpr int kScenarios = 4000;
  int drawn[campaign::kFaultKinds] = {};
  std::set<std::string> texts;
  for (std::uint64_t k = 1; k <= kScenarios; ++k) {
    const campaign::Scenario s = campaign::derive(k);
    ASSERT_EQ(campaign::describe(s), campaign::describe(campaign::derive(k)));
    texts.insert(campaign::describe(s));
    ASSERT_GE(s.visits, 1);
    ASSERT_LE(s.visits, 5);
    ASSERT_EQ(s.visitors.size(), static_cast<std::size_t>(s.visits));
    ASSERT_EQ(s.camera == sim::CameraMode::kRendered, k % 10 == 0);
    int services = 0;
    for (const campaign::FaultDraw& d : s.faults) {
      ++drawn[static_cast<int>(d.kind)];
      services += campaign::is_service(d.kind);
      if (d.kind == Fault::kBatterySag) {
        ASSERT_GT(d.value, 2.5);
        ASSERT_LE(d.value, 5.0);
      }
      if (d.kind == Fault::kBatteryLow) {
        ASSERT_LE(d.value, 2.5);
      }
      ASSERT_GE(d.which, 0);
      ASSERT_GE(d.span_s, 0);
    }
    ASSERT_LE(services, 1);
  }
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(kScenarios));
  // Each kind comes up about as often as the catalogue says (within four
  // standard deviations).
  for (int f = 0; f < campaign::kFaultKinds; ++f) {
    const double p = campaign::fault_info(static_cast<Fault>(f)).probability;
    const double mean = p * kScenarios, sd = std::sqrt(kScenarios * p * (1 - p));
    EXPECT_NEAR(drawn[f], mean, 4 * sd) << campaign::fault_info(static_cast<Fault>(f)).name;
  }
}

TEST(CampaignScenario, LeavingAFaultOutKeepsEverythingElse) {
  for (std::uint64_t k = 1; k < 200; ++k) {
    const campaign::Scenario s = campaign::derive(k);
    for (std::size_t i = 0; i < s.faults.size(); ++i) {
      const campaign::Scenario t = campaign::without(s, i);
      ASSERT_EQ(t.seed, s.seed);
      ASSERT_EQ(t.visitors, s.visitors);
      ASSERT_EQ(t.faults.size() + 1, s.faults.size());
      ASSERT_EQ(t.find(s.faults[i].kind), nullptr);
    }
  }
}

TEST(CampaignReport, AWorkersResultSurvivesTheTrip) {
  campaign::Result r;
  r.job = 77;
  r.outcomes = {1, 2, 3, 4, 5, 6, 7, 8};
  r.end = campaign::End::kHeld;
  r.held = campaign::Held::kWaitQuiet;
  r.stdout_hash = 0xfedcba9876543210ull;
  r.trace_hash = 42;
  r.sends = 2;
  r.sends_after_quit = 1;
  r.returns_checked = 9;
  r.seconds = 1234.5;
  r.violations = {{campaign::Invariant::kRoom, "at 12.000 s: the robot at 1,2 overlaps a wall"},
                  {campaign::Invariant::kStdout, "not a routine's line: \"a\nb\""}};
  campaign::Result back;
  ASSERT_TRUE(campaign::parse_result(campaign::serialize(r), &back));
  EXPECT_EQ(back.job, r.job);
  EXPECT_EQ(back.outcomes, r.outcomes);
  EXPECT_EQ(back.end, r.end);
  EXPECT_EQ(back.held, r.held);
  EXPECT_EQ(back.stdout_hash, r.stdout_hash);
  EXPECT_EQ(back.trace_hash, r.trace_hash);
  EXPECT_EQ(back.sends, r.sends);
  EXPECT_EQ(back.sends_after_quit, r.sends_after_quit);
  EXPECT_EQ(back.returns_checked, r.returns_checked);
  EXPECT_DOUBLE_EQ(back.seconds, r.seconds);
  ASSERT_EQ(back.violations.size(), 2u);
  EXPECT_EQ(back.violations[0].invariant, campaign::Invariant::kRoom);
  EXPECT_EQ(back.violations[0].detail, r.violations[0].detail);
  EXPECT_EQ(back.violations[1].detail, "not a routine's line: \"a b\"");
  // A worker that died half-way leaves no job line: not a result.
  EXPECT_FALSE(campaign::parse_result("end 1\n", &back));
}

TEST(CampaignServer, EachRunHasATokenOfItsOwn) {
  std::set<std::string> seen;
  for (std::uint64_t job : {0ull, 1ull, 2ull, 99ull, 123456789012ull}) {
    const std::string t = campaign::token_for(job);
    ASSERT_EQ(t.size(), 43u);
    for (char c : t) ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << t;
    ASSERT_EQ(std::stoull(t.substr(0, 12)), job);
    ASSERT_TRUE(seen.insert(t).second);
  }
}

}  // namespace
