/* light_sim_settings.cpp -- test_light_sim's settings table. */
#include "tools/light_sim_settings.h"

namespace {

// Eleven days of virtual time; a thousand times the wall clock.
constexpr double kTimeS = 1000000;
constexpr double kFastest = 1000, kSlowest = 0.1;

}  // namespace

// The options keep the pointer s and write through it when a value is read, so the settings object
// must outlive the returned table.
std::vector<cli::Option> light_sim_setting_table(LightSimSettings* s) {
  std::vector<cli::Option> t;
  t.push_back(cli::custom(
      "BINBOT_SIM_SPEED", "F", "F virtual seconds per second; 0: as fast as it goes (default 1)",
      "0, or a number " + cli::range_text(kSlowest, kFastest), [s](const std::string& v) {
        double f = 0;
        // Two ranges, since zero lies apart from the rest: the first read takes 0 alone, the
        // second 0.1 to 1000. So 0.05 fails both and is refused.
        if (!cli::read_decimal(v, 0, 0, &f) && !cli::read_decimal(v, kSlowest, kFastest, &f))
          return false;
        // Stored only after a read succeeds; a refused value leaves the speed as it was.
        s->speed = f;
        return true;
      }));
  t.push_back(cli::decimal("BINBOT_SIM_SECONDS", "T",
                           "end the program (status 0) at virtual time T s", 0, kTimeS,
                           &s->stop_s));
  t.push_back(cli::custom("BINBOT_SIM_UNPLUG", "A-B", "the sensor is disconnected from A s to B s",
                          "A-B, A and B " + cli::range_text(0, kTimeS) + " (s), B not before A",
                          [s](const std::string& v) {
                            // The dash that splits A from B, not one of an exponent.
                            for (std::size_t dash = v.find('-'); dash != std::string::npos;
                                 dash = v.find('-', dash + 1)) {
                              const std::string from = v.substr(0, dash), to = v.substr(dash + 1);
                              double a = 0, b = 0;
                              // Each dash is tried in turn until both sides read as numbers:
                              // 1e-3-5 fails at its first dash, as 1e and 3-5, and splits at the
                              // second into 1e-3 and 5. The order is compared on the texts, and
                              // equal ends pass.
                              if (cli::read_decimal(from, 0, kTimeS, &a) &&
                                  cli::read_decimal(to, 0, kTimeS, &b) &&
                                  cli::compare_decimals(to, from) >= 0) {
                                s->unplug_from_s = a;
                                s->unplug_to_s = b;
                                return true;
                              }
                            }
                            // No dash gave a valid pair, as with 5-3; neither end has been
                            // changed.
                            return false;
                          }));
  t.push_back(cli::text("BINBOT_SIM_TRACE", "FILE",
                        "write every bus and clock call with its virtual time\n"
                        "(repeats folded as binbot-sim's)",
                        &s->trace_path));
  return t;
}
