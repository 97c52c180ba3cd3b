/* log_lines.cpp -- the routines' log lines and the stdout check. */
#include "campaign/log_lines.h"

#include <string_view>

namespace campaign {

namespace {

// Splits captured stdout at newlines and carriage returns and holds each piece against a table of
// patterns, where %d matches a decimal number with an optional minus sign. A piece passes when,
// once any leading red-sighting messages are taken off, nothing is left or one pattern covers the
// rest to its last byte. The first piece that fails is handed back as the stray text.
const char* const kLogLines[] = {
    " 探索ルーチン[%d]開始",
    "動作モード : 回転[%d]",
    "動作モード : 直進[%d]",
    "前方に赤色を認識 (比率 = %d, 角度 = %d)",
    "後方に赤色を認識 (比率 = %d, 角度 = %d)",
    "巡回ルーチン終了",
    "追跡ルーチン開始",
    "直進中",
    "赤色を見失った",
    "追跡ルーチン終了",
    "cir_dir = %d",
    "前方スイッチ反応=1",
    "後方スイッチ反応",
    "前方超音波反応",
    "後方超音波反応",
    "ゴミの前まできた",
    "足だった",
    "ゴミ消えた",
    "ふた開くの待ち",
    "ふた開いた",
    "ふた閉じた",
    "満杯検知",
    "満杯だった",
    "満杯中",
    "ふた開いてる",
    "満杯じゃない",
    "巡回ルートへ戻る",
    " 回避ルーチン開始",
    "回避モード : 後退",
    "回避モード : 直進",
    "ぶつかりそうな為停止",
    "障害物なしを確認",
    "復帰開始",
    "復帰終わり",
};

// Length of the prefix of s that pattern p matches, or npos.
std::size_t match_prefix(std::string_view s, std::string_view p) {
  std::size_t i = 0, j = 0;
  while (j < p.size()) {
    if (p.substr(j, 2) == "%d") {
      std::size_t k = i;
      if (k < s.size() && s[k] == '-') ++k;
      const std::size_t digits = k;
      while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
      // A number needs at least one digit: "cir_dir = -" fails here, while "cir_dir = -90" matches
      // to its end.
      if (k == digits) return std::string_view::npos;
      i = k;
      j += 2;
    } else {
      if (i >= s.size() || s[i] != p[j]) return std::string_view::npos;
      ++i;
      ++j;
    }
  }
  // Text left over in s is not a failure here; known_segment compares this length with the
  // segment's size when the whole of it has to match.
  return i;
}

bool known_segment(std::string_view seg) {
  // "赤色を認識(y = %d)  " has no line end: the next message follows it.
  for (;;) {
    const std::size_t n = match_prefix(seg, "赤色を認識(y = %d)  ");
    if (n == std::string_view::npos) break;
    seg.remove_prefix(n);
  }
  if (seg.empty()) return true;
  for (const char* line : kLogLines)
    if (match_prefix(seg, line) == seg.size()) return true;
  return false;
}

}  // namespace

std::span<const char* const> log_lines() { return kLogLines; }

std::string stray_stdout(const std::string& out) {
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t eol = out.find('\n', pos);
    if (eol == std::string::npos) eol = out.size();
    std::string_view line(out.data() + pos, eol - pos);
    for (;;) {
      const std::size_t cr = line.find('\r');
      const std::string_view seg = line.substr(0, cr);
      if (!known_segment(seg)) return std::string(seg);
      if (cr == std::string_view::npos) break;
      line.remove_prefix(cr + 1);
    }
    // Without a final newline this gives out.size() + 1, which still ends the loop.
    pos = eol + 1;
  }
  return {};
}

}  // namespace campaign
