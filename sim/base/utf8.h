/* utf8.h -- text as the pictures (declared UTF-8) may hold it: bytes that
 * are no UTF-8 (a key byte of 0xFF that the key watch echoed, a line cut in
 * the middle of a character) become U+FFFD, the replacement character,
 * rather than making the whole file invalid. */
#ifndef BINBOT_SIM_UTF8_H
#define BINBOT_SIM_UTF8_H

#include <string>
#include <string_view>

namespace sim {

// s with every ill-formed sequence (by the Unicode standard's rule for what
// one U+FFFD replaces: a maximal subpart) written as U+FFFD.
std::string valid_utf8(std::string_view s);

}  // namespace sim

#endif
