/* log_lines.h -- the lines the routines print on stdout, as patterns: the
 * campaign's check that stdout carries nothing else. A test holds the table
 * against every literal the routines' sources print. */
#ifndef BINBOT_CAMPAIGN_LOG_LINES_H
#define BINBOT_CAMPAIGN_LOG_LINES_H

#include <span>
#include <string>

namespace campaign {

// The routines' log lines; %d stands for a decimal number.
std::span<const char* const> log_lines();

// What the routines may write on stdout: each line, split at carriage
// returns, is a known log line (or empty). "" when all is well, else the
// first line that is not.
std::string stray_stdout(const std::string& out);

}  // namespace campaign

#endif
