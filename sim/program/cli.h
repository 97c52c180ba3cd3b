/* cli.h -- the command-line options and environment settings of the
 * simulator's programs, read from one table each.
 *
 * Every number is read as what it is: a seed as an exact unsigned 64-bit
 * integer, a count as a whole number in a stated range, a time, distance or
 * factor as a finite decimal in a stated range. A value outside what an
 * entry allows is refused with one line that names the option, the value
 * and what is allowed; the program then exits with status 2. The same
 * `allowed` text goes into --help, so the two cannot drift apart.
 *
 * Adding an option: one more entry in the program's table, made with one of
 * the makers below (a value of its own kind: `custom`).
 */
#ifndef BINBOT_SIM_CLI_H
#define BINBOT_SIM_CLI_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// ---- value readers: true and *out set only for a value they accept ----

// Decimal digits only, no sign, no fraction, nothing past 2^64 - 1.
bool read_u64(std::string_view s, std::uint64_t* out);
// An optional minus sign and decimal digits, within [lo, hi].
bool read_int(std::string_view s, long long lo, long long hi, long long* out);
// A plain decimal ("12", "-3.5", ".5", "2e3"), finite, within [lo, hi]: no
// "inf", "nan" or hexadecimal forms.
bool read_decimal(std::string_view s, double lo, double hi, double* out);
// Comma-separated decimals, each within [lo, hi]; true only for a count of
// fields that `counts` lists.
bool read_decimals(std::string_view s, double lo, double hi, std::vector<std::size_t> counts,
                   std::vector<double>* out);

// "from 1 to 100000", with the bounds as a person writes them.
std::string range_text(double lo, double hi);

// ---- the table ----

enum class Kind {
  kSwitch,   // no value
  kSeed,     // read_u64
  kCount,    // read_int within [lo, hi]
  kDecimal,  // read_decimal within [lo, hi]
  kText,     // any value, a file name for instance
  kCustom,   // its own reader
};

struct Option {
  std::string name;     // "--visits", or an environment variable's name
  std::string alias;    // a second spelling ("-h"), or empty
  std::string value;    // "N" in --help; empty for a switch
  std::string help;     // what it does, one or more lines
  std::string allowed;  // what the value may be, for --help and the refusal
  Kind kind = Kind::kSwitch;
  double lo = 0, hi = 0;  // kCount and kDecimal
  // Takes the value (empty for a switch); false: refused.
  std::function<bool(const std::string& value)> apply;
  // Set for a value that may be left out: what that means.
  std::function<void()> absent;
};

Option flag(std::string name, std::string help, std::function<void()> set);
Option seed(std::string name, std::string value, std::string help, std::uint64_t* out);
Option count(std::string name, std::string value, std::string help, long long lo, long long hi,
             int* out);
Option decimal(std::string name, std::string value, std::string help, double lo, double hi,
               double* out);
Option text(std::string name, std::string value, std::string help, std::string* out);
Option custom(std::string name, std::string value, std::string help, std::string allowed,
              std::function<bool(const std::string&)> apply);

// Reads argv[1..argc-1] against the table. nullopt when every argument was
// taken; otherwise the one line (no line end) that says why not, prefixed
// with "program: ".
std::optional<std::string> parse_args(const std::string& program, const std::vector<Option>& table,
                                      int argc, const char* const* argv);

// Reads each entry's variable through getenv (an unset or empty variable
// leaves its setting as it is). Same result as parse_args.
std::optional<std::string> parse_env(const std::string& program, const std::vector<Option>& table,
                                     const std::function<const char*(const char*)>& getenv);

// The option list of --help: "  --visits N   help..." with the allowed
// values, aligned.
std::string help_text(const std::vector<Option>& table);

}  // namespace cli

#endif
