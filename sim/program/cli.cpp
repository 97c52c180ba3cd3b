/* cli.cpp -- reading options and settings against their table. */
#include "sim/program/cli.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "binbot/version.h"
#include "sim/program/outputs.h"

namespace cli {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
bool plain_decimal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Digits on both sides of the point share one count, so "5." and ".5" pass while "." and "+"
  // alone fail.
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  // Whatever the grammar did not consume refuses the text: "0x10" stops at the x, and a trailing
  // blank stops there too.
  return i == s.size();
}

// A plain decimal as written: (-1)^negative * 0.DIGITS * 10^exp, DIGITS
// without leading or trailing zeros; zero has no digits.
struct Exact {
  bool negative = false;
  std::string digits;
  // The point sits just before the first digit: 12.5 is digits 125 with exp 2, and 0.05 is digits
  // 5 with exp -1.
  long long exp = 0;
};

// Takes only text that plain_decimal has accepted: it reads s[0] and the character after the e
// without checking that they exist. For "0.00120e2" the two zeros after the point make point -2,
// the digits become 120 and then 12, and exp is -2 + 2 = 0, which is 0.12.
Exact exact(std::string_view s) {
  Exact d;
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') d.negative = s[i++] == '-';
  long long point = 0;  // digits before the point
  bool seen_point = false;
  for (; i < s.size() && (is_digit(s[i]) || s[i] == '.'); ++i) {
    if (s[i] == '.') {
      seen_point = true;
      continue;
    }
    // Leading zeros are never stored. Before the point they change nothing; after it each one
    // moves the first real digit one place further down.
    if (d.digits.empty() && s[i] == '0') {
      if (seen_point) --point;  // 0.00ddd
      continue;
    }
    d.digits += s[i];
    if (!seen_point) ++point;
  }
  long long e = 0;
  if (i < s.size()) {  // the exponent; past a billion it only says "huge" or "tiny"
    ++i;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    // The cap is applied at every step, so e * 10 stays far inside a long long however many
    // exponent digits are written.
    for (; i < s.size(); ++i) e = std::min(e * 10 + (s[i] - '0'), 1'000'000'000LL);
    if (negative) e = -e;
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  d.exp = point + e;
  // Resetting the whole value also drops the exponent, so "0e5", "-0" and "0.00" all become the
  // same zero.
  if (d.digits.empty()) d = Exact{};  // -0 is 0
  return d;
}

// Compares sign first, then exponent, then digits. The exponent alone can decide because stored
// digits never start with a zero, so a larger exponent means a larger magnitude.
int compare(const Exact& a, const Exact& b) {
  const auto sign = [](const Exact& d) { return d.digits.empty() ? 0 : d.negative ? -1 : 1; };
  if (sign(a) != sign(b)) return sign(a) < sign(b) ? -1 : 1;
  if (sign(a) == 0) return 0;
  int magnitude = 0;
  if (a.exp != b.exp) {
    magnitude = a.exp < b.exp ? -1 : 1;
  } else {
    // Text order is numeric order here, since both strings start right after the point and a
    // shorter string that is a prefix is the smaller number. 86400 and 86400.0000000000001 both
    // have exp 5; "864" is a prefix of the longer digits, so the second is greater.
    const int c = a.digits.compare(b.digits);  // same exponent: digit by digit
    magnitude = c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  return a.negative ? -magnitude : magnitude;
}

// A bound as its shortest decimal, the way a person writes it in a table:
// 0.1, 86400, 1000000.
std::string shortest(double x) {
  char buf[64];
  // Fixed notation keeps ordinary bounds free of an exponent. The text is also fed back to exact()
  // by read_decimal, so x must be finite.
  const auto format = std::fabs(x) < 1e16 ? std::chars_format::fixed : std::chars_format::general;
  const auto r = std::to_chars(buf, buf + sizeof buf, x, format);
  return std::string(buf, r.ptr);
}

// Lines of at most 56 characters, broken at spaces, for the help column.
std::string wrap(const std::string& text) {
  constexpr std::size_t kWidth = 56;
  std::string out;
  std::size_t line = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(pos, end - pos);
    // The 1 is the space that would join the word to the line. A word longer than the width is not
    // cut: with line at 0 it is placed whole on a line of its own.
    if (line > 0 && line + 1 + word.size() > kWidth) {
      out += "\n";
      line = 0;
    } else if (line > 0) {
      out += " ";
      ++line;
    }
    out += word;
    line += word.size();
    pos = end + 1;
  }
  return out;
}

}  // namespace

bool read_u64(std::string_view s, std::uint64_t* out) {
  if (s.empty()) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return false;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as unsigned arithmetic would wrap silently. With v at
    // 1844674407370955161, a next digit of 5 gives exactly 2^64 - 1 and passes; a 6 lowers the
    // limit to 1844674407370955160 and is refused.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = v;
  return true;
}

// Only a minus sign is stripped, and read_u64 judges the rest, so "+5", "--5" and a lone "-" are
// all refused.
bool read_int(std::string_view s, long long lo, long long hi, long long* out) {
  const bool negative = !s.empty() && s[0] == '-';
  std::uint64_t magnitude = 0;
  if (!read_u64(negative ? s.substr(1) : s, &magnitude)) return false;
  // Anything past the long long range is past every range we state.
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return false;
  // The magnitude is at most the largest long long by now, so neither the cast nor the negation
  // can overflow.
  const long long v =
      negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Both texts must pass the grammar check before exact(), which relies on it.
std::optional<int> compare_decimals(std::string_view a, std::string_view b) {
  if (!plain_decimal(a) || !plain_decimal(b)) return std::nullopt;
  return compare(exact(a), exact(b));
}

// The range is decided on the written digits before strtod rounds them; the double is made only
// for a value already known to be in range.
bool read_decimal(std::string_view s, double lo, double hi, double* out) {
  if (!plain_decimal(s)) return false;
  const Exact written = exact(s);
  // The bounds go through their shortest decimals so that a bound of 0.1 means the decimal 0.1,
  // not the slightly different binary value the double holds.
  if (compare(written, exact(shortest(lo))) < 0 || compare(written, exact(shortest(hi))) > 0)
    return false;
  // strtod needs a terminating null, which a string_view does not promise.
  const std::string copy(s);
  // strtod sets errno only on a range error and never clears it, so a stale ERANGE would refuse a
  // good value.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  // ERANGE covers underflow too: a value so close to 0 that it cannot be
  // held is not the value that was written either.
  if (errno == ERANGE || *end || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool read_decimals(std::string_view s, double lo, double hi, std::vector<std::size_t> counts,
                   std::vector<double>* out) {
  std::vector<double> v;
  std::size_t pos = 0;
  // Every comma starts another field, even at the end of the text, so "1,,2", "1," and an empty
  // text each yield an empty field, which read_decimal refuses.
  for (;;) {
    const std::size_t comma = s.find(',', pos);
    const std::string_view field =
        s.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    double x = 0;
    if (!read_decimal(field, lo, hi, &x)) return false;
    v.push_back(x);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  bool count_ok = false;
  for (std::size_t n : counts) count_ok = count_ok || n == v.size();
  // The count is checked before *out is touched, so a refused list leaves the caller's vector as
  // it was. An empty counts accepts nothing.
  if (!count_ok) return false;
  *out = std::move(v);
  return true;
}

std::string range_text(double lo, double hi) {
  return "from " + shortest(lo) + " to " + shortest(hi);
}

namespace {

// What every kind of option has: its name, the word for its value in the
// usage text, and its help.
Option described(std::string name, std::string value, std::string help, Kind kind) {
  Option o;
  o.name = std::move(name);
  o.value = std::move(value);
  o.help = std::move(help);
  o.kind = kind;
  return o;
}

// The reader checks against the exact long long bounds it captured; the doubles in lo and hi are
// only the table's copy. The range must fit T, because the accepted value is cast without another
// check. The option holds the raw pointer, so *out must outlive the table.
template <class T>
Option whole(std::string name, std::string value, std::string help, long long lo, long long hi,
             T* out) {
  Option o = described(std::move(name), std::move(value), std::move(help), Kind::kCount);
  o.lo = static_cast<double>(lo);
  o.hi = static_cast<double>(hi);
  o.allowed = "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
  o.apply = [out, lo, hi](const std::string& s) {
    long long v = 0;
    if (!read_int(s, lo, hi, &v)) return false;
    *out = static_cast<T>(v);
    return true;
  };
  return o;
}

}  // namespace

Option flag(std::string name, std::string help, std::function<void()> set) {
  Option o = described(std::move(name), "", std::move(help), Kind::kSwitch);
  // The argument is ignored: parse_args passes an empty string, having already refused a switch
  // written with a value.
  o.apply = [set = std::move(set)](const std::string&) {
    set();
    return true;
  };
  return o;
}

Option seed(std::string name, std::string value, std::string help, std::uint64_t* out) {
  Option o = described(std::move(name), std::move(value), std::move(help), Kind::kSeed);
  o.allowed = "a whole number from 0 to 18446744073709551615";
  // read_u64 writes *out only on success, so a refused seed leaves the earlier value in place.
  o.apply = [out](const std::string& s) { return read_u64(s, out); };
  return o;
}

// lo and hi must lie within int, since the value is narrowed to it after the range check.
Option count(std::string name, std::string value, std::string help, long long lo, long long hi,
             int* out) {
  return whole(std::move(name), std::move(value), std::move(help), lo, hi, out);
}

// A negative lower bound is raised to 0 so that no negative number can wrap into a huge unsigned
// one. The help text shows the raised bound as well.
Option count(std::string name, std::string value, std::string help, long long lo, long long hi,
             std::uint64_t* out) {
  return whole(std::move(name), std::move(value), std::move(help), std::max(lo, 0LL), hi, out);
}

Option decimal(std::string name, std::string value, std::string help, double lo, double hi,
               double* out) {
  Option o = described(std::move(name), std::move(value), std::move(help), Kind::kDecimal);
  o.lo = lo;
  o.hi = hi;
  // The text prints the bounds in the same shortest form that read_decimal compares with, so a
  // bound typed exactly as shown is accepted.
  o.allowed = "a number " + range_text(lo, hi);
  o.apply = [out, lo, hi](const std::string& s) { return read_decimal(s, lo, hi, out); };
  return o;
}

Option text(std::string name, std::string value, std::string help, std::string* out) {
  Option o = described(std::move(name), std::move(value), std::move(help), Kind::kText);
  o.allowed = "a file name";
  o.apply = [out](const std::string& s) {
    if (s.empty()) return false;
    *out = s;
    return true;
  };
  return o;
}

// Nothing ties the reader to the allowed text: the two must be changed together.
Option custom(std::string name, std::string value, std::string help, std::string allowed,
              std::function<bool(const std::string&)> apply) {
  Option o = described(std::move(name), std::move(value), std::move(help), Kind::kCustom);
  o.allowed = std::move(allowed);
  o.apply = std::move(apply);
  return o;
}

// The entries keep the pointer, so *then must live as long as the table. If several are given, the
// last one on the command line wins.
void standard_options(std::vector<Option>* table, Then* then) {
  Option help = flag("--help", "this text", [then] { *then = Then::kHelp; });
  help.alias = "-h";
  table->push_back(std::move(help));
  Option version = flag("--version", "the release and the commit it was built from",
                        [then] { *then = Then::kVersion; });
  version.alias = "-V";
  table->push_back(std::move(version));
  table->push_back(flag("--bash-completion", "a bash completion script for this program",
                        [then] { *then = Then::kCompletion; }));
}

// Stops at the first refusal, but values applied before it stay applied; the caller should not go
// on with them as a complete set.
std::optional<std::string> parse_args(const std::string& program, const std::vector<Option>& table,
                                      int argc, const char* const* argv,
                                      std::vector<std::string>* operands) {
  const auto operand = [&](const std::string& word) -> std::optional<std::string> {
    if (operands) {
      operands->push_back(word);
      return std::nullopt;
    }
    return program + ": unexpected argument '" + word + "' (" + program + " takes options only; " +
           program + " --help lists them)";
  };
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone dash and an empty word count as operands. The empty test must come before arg[0] is
    // taken as the start of an option.
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      if (auto refused = operand(arg)) return refused;
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // --name=value: the value is everything after the first '='.
    const std::size_t eq = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    // Only names with two dashes are split: "--out=a=b" is the name --out with value a=b, while
    // "-h=x" stays whole and is unknown.
    const std::string name = eq == std::string::npos ? arg : arg.substr(0, eq);
    const Option* opt = nullptr;
    for (const Option& o : table)
      if (o.name == name || (!o.alias.empty() && o.alias == name)) opt = &o;
    if (!opt)
      return program + ": unknown option '" + name + "' (" + program + " --help lists them)";
    if (opt->kind == Kind::kSwitch) {
      // Tests for the '=' itself, so "--help=" with nothing after it is refused too.
      if (eq != std::string::npos) return program + ": " + name + " takes no value";
      opt->apply("");
      continue;
    }
    std::string value;
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else {
      // Only a double dash marks the next word as another option, so a negative number such as -5
      // can be a value. This matters just for options whose value may be left out; the others take
      // the next word whatever it looks like.
      const bool next_is_value = i + 1 < argc && std::string_view(argv[i + 1]).substr(0, 2) != "--";
      if (opt->absent && !next_is_value) {
        opt->absent();
        continue;
      }
      if (i + 1 >= argc) return program + ": " + name + " needs a value: " + opt->allowed;
      // Advancing i consumes the value, so the loop does not read it again as an operand or
      // option.
      value = argv[++i];
    }
    if (!opt->apply(value))
      return program + ": " + name + " " + value + ": not allowed; " + opt->allowed;
  }
  return std::nullopt;
}

std::optional<std::string> parse_env(const std::string& program, const std::vector<Option>& table,
                                     const std::function<const char*(const char*)>& getenv) {
  // Walks the table rather than the environment, so a variable that no entry names is not noticed.
  for (const Option& o : table) {
    const char* v = getenv(o.name.c_str());
    if (!v || !*v) continue;
    if (!o.apply(v)) return program + ": " + o.name + "=" + v + ": not allowed; " + o.allowed;
  }
  return std::nullopt;
}

std::string help_text(const std::vector<Option>& table) {
  constexpr std::size_t kColumn = 20;
  std::string out;
  for (const Option& o : table) {
    std::string head = "  " + (o.alias.empty() ? o.name : o.alias + ", " + o.name);
    // Square brackets mark a value that may be left out.
    if (!o.value.empty()) head += o.absent ? " [" + o.value + "]" : " " + o.value;
    std::string body = o.help;
    // A file name needs no explaining in the help, so its allowed text appears only in a refusal.
    if (!o.allowed.empty() && o.kind != Kind::kText)
      body += "\n" + wrap(o.value + ": " + o.allowed);
    std::size_t start = 0;
    bool first = true;
    // With <= an empty body still goes round once, so an option without help text is listed. The
    // last line sets start to size + 1, which ends the loop.
    while (start <= body.size()) {
      const std::size_t nl = std::min(body.find('\n', start), body.size());
      const std::string line = body.substr(start, nl - start);
      // The strict comparison leaves at least one space before the help: "  -h, --help" has 12
      // characters and gets 8 spaces. A head of 20 or more stands on its own line.
      if (first && head.size() < kColumn) {
        out += head + std::string(kColumn - head.size(), ' ') + line + "\n";
      } else {
        if (first) out += head + "\n";
        out += std::string(kColumn, ' ') + line + "\n";
      }
      first = false;
      start = nl + 1;
    }
  }
  return out;
}

std::string version_line(const std::string& program) {
  // The pieces are joined by the preprocessor's neighbours rule for literals, so both macros must
  // expand to string literals.
  return program + " " BINBOT_VERSION " (commit " BINBOT_COMMIT ")";
}

std::optional<int> answer(Then then, const std::string& program,
                          const std::function<std::string()>& usage,
                          const std::vector<Option>& table, const std::string& operands) {
  std::string text;
  switch (then) {
    case Then::kRun:
      return std::nullopt;
    case Then::kHelp:
      text = usage();
      break;
    case Then::kVersion:
      text = version_line(program) + "\n";
      break;
    case Then::kCompletion:
      text = bash_completion(program, table, operands);
      break;
  }
  // Cleared so that the report below names this write's error and not an older one; EIO stands in
  // if the failure left errno at 0.
  errno = 0;
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Output may sit in the buffer until the flush, so a full disk can show only here; ferror also
  // catches a failure during the fwrite.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  sim::report_output_error(program, "standard output", "", errno ? errno : EIO);
  return 1;
}

std::string bash_completion(const std::string& program, const std::vector<Option>& table,
                            const std::string& operands) {
  std::string fn = "_";
  // Dashes become underscores, so binbot-sim gives the function _binbot_sim.
  for (const char c : program) fn += c == '-' ? '_' : c;
  // The list all is joined with spaces for compgen -W; files, directories and opaque are joined
  // with | to serve as case patterns.
  std::string all, files, directories, opaque, choices;
  const auto add = [](std::string* list, const std::string& word, const char* sep) {
    if (!list->empty()) *list += sep;
    *list += word;
  };
  for (const Option& o : table) {
    if (!o.alias.empty()) add(&all, o.alias, " ");
    add(&all, o.name, " ");
    if (o.kind == Kind::kSwitch || o.absent) continue;  // a next word may be an option
    // Explicit choices take precedence over directory, and directory over the file names of kText.
    // The words are split at blanks inside single quotes in the script, so a choice must contain
    // neither.
    if (!o.choices.empty()) {
      std::string words;
      for (const std::string& c : o.choices) add(&words, c, " ");
      choices += "    " + o.name + ")\n        COMPREPLY=($(compgen -W '" + words +
                 "' -- \"$cur\"))\n        return ;;\n";
    } else if (o.directory) {
      add(&directories, o.name, "|");
    } else if (o.kind == Kind::kText) {
      add(&files, o.name, "|");
    } else {
      add(&opaque, o.name, "|");
    }
  }
  // The operands' completion: file names, or nothing.
  const auto operand_words = [&operands](const std::string& indent) {
    // The colon is the shell's no-op, offering nothing for operands.
    if (operands != "file") return indent + ":\n";
    return indent + "compopt -o filenames 2>/dev/null\n" + indent +
           "COMPREPLY=($(compgen -f -- \"$cur\"))\n";
  };
  std::string s =
      "# " + program + "(1) completion for bash, made from the program's option table\n";
  s += "# (" + program + " --bash-completion writes it).\n";
  s += fn + "()\n{\n";
  s += "    local cur=${COMP_WORDS[COMP_CWORD]} prev= value= i\n";
  // Looks only at words before the cursor: once "--" is among them, options are no longer offered.
  s += "    for ((i = 1; i < COMP_CWORD; i++)); do\n";
  s += "        if [[ ${COMP_WORDS[i]} == -- ]]; then\n";
  s += operand_words("            ") + "            return\n";
  s += "        fi\n    done\n";
  s += "    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n";
  s += "    # bash splits --name=value at the '=': the option is the word before it.\n";
  // For "--name=" the cursor is on the '=' and prev is already the name; cur is emptied so that
  // every value matches.
  s += "    if [[ $cur == = ]]; then\n        cur= value=1\n";
  s += "    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n";
  // For "--name=va" the words are --name, = and va, so the name lies two back.
  s += "        prev=${COMP_WORDS[COMP_CWORD - 2]} value=1\n    fi\n";
  s += "    case $prev in\n" + choices;
  const std::string names = "compopt -o filenames 2>/dev/null\n        COMPREPLY=($(compgen ";
  if (!files.empty())
    s += "    " + files + ")\n        " + names + "-f -- \"$cur\"))\n        return ;;\n";
  if (!directories.empty())
    s += "    " + directories + ")\n        " + names + "-d -- \"$cur\"))\n        return ;;\n";
  if (!opaque.empty()) s += "    " + opaque + ")\n        return ;;\n";
  // After an '=' whose option has no arm above, nothing is offered, rather than options or operand
  // files.
  s += "    esac\n    [[ $value ]] && return\n";
  s += "    if [[ $cur == -* ]]; then\n";
  s += "        COMPREPLY=($(compgen -W '" + all + "' -- \"$cur\"))\n        return\n    fi\n";
  s += operand_words("    ");
  s += "} &&\n    complete -F " + fn + " " + program + "\n";
  return s;
}

}  // namespace cli
