/* json.cpp -- JSON values as text. */
#include "sim/base/json.h"

#include <algorithm>
#include <cstdio>

#include "sim/base/utf8.h"

namespace sim {

// Each writer here appends one JSON value to the caller's string and clears nothing, so a document
// is built piece by piece, with separators left to the caller.
void json_string(std::string& out, std::string_view text) {
  // Well-formed UTF-8 as the page declares it (an ASCII text is).
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::string mended = ascii ? std::string() : valid_utf8(text);
  // The view may point into mended, which therefore has to outlive the loop.
  const std::string_view s = ascii ? text : std::string_view(mended);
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
        // "</" goes out as "<\/", which JSON reads back the same but which cannot close a script
        // element.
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

void json_number(std::string& out, double v) {
  char b[32];
  int n = std::snprintf(b, sizeof b, "%.3f", v);
  // snprintf returns the length it needed: 1e30 needs 35 characters, so 0 is written instead of a
  // cut number.
  if (n <= 0 || n >= static_cast<int>(sizeof b)) n = std::snprintf(b, sizeof b, "0");
  // Trailing zeros off: "12.5", "12", not "12.500".
  while (n > 1 && b[n - 1] == '0') --n;
  if (n > 1 && b[n - 1] == '.') --n;
  // -0.0004 prints as "-0.000" and is trimmed to "-0"; the sign is dropped.
  if (n == 2 && b[0] == '-' && b[1] == '0') {
    b[0] = '0';
    n = 1;
  }
  out.append(b, static_cast<std::size_t>(n));
}

void json_integer(std::string& out, long long v) { out += std::to_string(v); }

}  // namespace sim
