/* json.h -- the simulator's one JSON writer: values appended to a string,
 * the punctuation around them left to the caller (the replay page's data,
 * the campaign's report). */
#ifndef BINBOT_SIM_JSON_H
#define BINBOT_SIM_JSON_H

#include <string>
#include <string_view>

namespace sim {

// A JSON string, also safe inside an HTML script element: no "</" in it
// (written "<\/"), control characters escaped, bytes that are no UTF-8 as
// U+FFFD (sim/base/utf8.h).
void json_string(std::string& out, std::string_view s);
// A number to a thousandth, trailing zeros off: "12.5", "12", not "12.500";
// never "-0".
void json_number(std::string& out, double v);
void json_integer(std::string& out, long long v);

}  // namespace sim

#endif
