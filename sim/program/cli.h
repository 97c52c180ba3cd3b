/* cli.h -- the command-line options and environment settings of our
 * programs, read from one table each by one parser.
 *
 * Every number is read as what it is: a seed as an exact unsigned 64-bit
 * integer, a count as a whole number in a stated range, a time, distance or
 * factor as a finite decimal in a stated range. A decimal is held to its
 * range as it is written, digit for digit, not as the double it rounds to:
 * 86400.0000000000001 lies above 86400 even though its double does not. A
 * value outside what an entry allows is refused with one line that names
 * the option, the value and what is allowed; the program then exits with
 * status 2. The same `allowed` text goes into --help, so the two cannot
 * drift apart.
 *
 * The forms every program takes: `--name value` and `--name=value` for an
 * option with a value, `--` to end the options (what follows is an operand
 * even if it starts with a dash), `-` as an operand (standard input), and
 * the standard entries (standard_options): -h/--help, -V/--version and
 * --bash-completion, which prints the program's completion for bash, made
 * from the same table.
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
// A plain decimal ("12", "-3.5", ".5", "2e3"), finite, within [lo, hi] as
// written (the bounds as their shortest decimals: 0.1 is 0.1): no "inf",
// "nan" or hexadecimal forms, nothing too small for a double but 0.
bool read_decimal(std::string_view s, double lo, double hi, double* out);
// Comma-separated decimals, each within [lo, hi]; true only for a count of
// fields that `counts` lists.
bool read_decimals(std::string_view s, double lo, double hi, std::vector<std::size_t> counts,
                   std::vector<double>* out);
// The order of two plain decimals as written: -1, 0 or 1; nullopt if either
// is not one.
std::optional<int> compare_decimals(std::string_view a, std::string_view b);

// "from 1 to 100000", with the bounds as a person writes them.
std::string range_text(double lo, double hi);

// ---- the table ----

enum class Kind {
  kSwitch,   // no value
  kSeed,     // read_u64
  kCount,    // read_int within [lo, hi]
  kDecimal,  // read_decimal within [lo, hi]
  kText,     // any value but the empty one, a file name for instance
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
  // For the shell's completion of the value: the words it may be (empty:
  // a file name for kText, nothing for the others), or a directory.
  std::vector<std::string> choices;
  bool directory = false;
};

Option flag(std::string name, std::string help, std::function<void()> set);
Option seed(std::string name, std::string value, std::string help, std::uint64_t* out);
Option count(std::string name, std::string value, std::string help, long long lo, long long hi,
             int* out);
Option count(std::string name, std::string value, std::string help, long long lo, long long hi,
             std::uint64_t* out);
Option decimal(std::string name, std::string value, std::string help, double lo, double hi,
               double* out);
Option text(std::string name, std::string value, std::string help, std::string* out);
Option custom(std::string name, std::string value, std::string help, std::string allowed,
              std::function<bool(const std::string&)> apply);

// What the standard entries ask for, once the command line has been read.
enum class Then { kRun, kHelp, kVersion, kCompletion };

// -h/--help, -V/--version and --bash-completion, at the end of the table;
// each sets *then.
void standard_options(std::vector<Option>* table, Then* then);

// Reads argv[1..argc-1] against the table. nullopt when every argument was
// taken; otherwise the one line (no line end) that says why not, prefixed
// with "program: ". Words that are not options are operands, kept in
// *operands in their order; with operands null, the program takes none and
// an operand is refused.
std::optional<std::string> parse_args(const std::string& program, const std::vector<Option>& table,
                                      int argc, const char* const* argv,
                                      std::vector<std::string>* operands = nullptr);

// Reads each entry's variable through getenv (an unset or empty variable
// leaves its setting as it is). Same result as parse_args.
std::optional<std::string> parse_env(const std::string& program, const std::vector<Option>& table,
                                     const std::function<const char*(const char*)>& getenv);

// The option list of --help: "  --visits N   help..." with the allowed
// values, aligned.
std::string help_text(const std::vector<Option>& table);

// "binbot-sim 0.2.0 (commit 1a2b3c4d5e6f)": the release and the commit the
// program was built from.
std::string version_line(const std::string& program);

// What the standard entries ask for, answered on stdout: `usage` for
// --help, the version line, the completion (`operands` as for
// bash_completion). The exit status (1 when stdout cannot take it), or
// nullopt for a run.
std::optional<int> answer(Then then, const std::string& program,
                          const std::function<std::string()>& usage,
                          const std::vector<Option>& table, const std::string& operands = "");

// A bash completion script for the program: its options, each value's
// choices, file or directory names where a value or an operand is one.
// `operands`: what the program's operands are ("file" or "" for none).
std::string bash_completion(const std::string& program, const std::vector<Option>& table,
                            const std::string& operands);

}  // namespace cli

#endif
