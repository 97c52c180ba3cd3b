/* Text for the pictures, which declare UTF-8: ill-formed bytes become
 * U+FFFD, one for each maximal subpart as the Unicode standard counts them,
 * and well-formed text stays byte for byte; the JSON writer of the page and
 * the campaign's report writes it so. */
#include <gtest/gtest.h>

#include <string>

#include "sim/base/json.h"
#include "sim/base/utf8.h"

namespace {

const std::string kR = "\xEF\xBF\xBD";  // U+FFFD

TEST(ValidUtf8, IllFormedBytesBecomeOneReplacementEachMaximalSubpart) {
  const struct {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"ASCII", "ket pushed  key=q", "ket pushed  key=q"},
      {"kana and an emoji", "探索ルーチン \xF0\x9F\x97\x91", "探索ルーチン \xF0\x9F\x97\x91"},
      {"a key byte 0xFF", "ket pushed  key=\xFF", "ket pushed  key=" + kR},
      {"a lone continuation byte",
       "a\x80"
       "b",
       "a" + kR + "b"},
      {"a character cut at the end", "ab\xE3\x81", "ab" + kR},
      {"a character cut mid-text",
       "a\xE3\x81"
       "b",
       "a" + kR + "b"},
      {"an overlong form", "\xC0\x80", kR + kR},
      {"an overlong three-byte form", "\xE0\x80\x80", kR + kR + kR},
      {"a surrogate", "\xED\xA0\x80", kR + kR + kR},
      {"past U+10FFFF", "\xF4\x90\x80\x80", kR + kR + kR + kR},
      {"the last character", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"a four-byte lead, then ASCII",
       "\xF0\x9F"
       "x",
       kR + "x"},
      {"a NUL is well-formed", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sim::valid_utf8(c.in), c.out);
  }
}

TEST(ValidUtf8, TheJsonWriterMendsAndEscapes) {
  std::string out;
  sim::json_string(out, "key=\xFF</script>\x01");
  EXPECT_EQ(out, "\"key=" + kR + "<\\/script>\\u0001\"");
}

}  // namespace
