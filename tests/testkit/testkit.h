/* testkit.h -- what the behaviour tests share: a fresh simulated world and
 * fresh shared robot state for every test, and a capture of the routines'
 * stdout log (capture.h). */
#ifndef BINBOT_TESTS_TESTKIT_H
#define BINBOT_TESTS_TESTKIT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/trace/trace.h"
#include "sim/world/world.h"
#include "tests/testkit/capture.h"

namespace testkit {

// Puts every shared variable and flag back to its value at program start
// (state is 1: the controller lets the routines go on).
void reset_robot_state();

// The robot at the middle of the room, facing heading, with nothing near it:
// the one target lies out of the way in a far corner and the battery holds
// its voltage.
sim::Config open_room(double heading = 0);

// The log split into its lines (on '\n'; a '\r' stays inside its line).
std::vector<std::string> lines(const std::string& log);

// Index of the first call of that name at or after from; calls().size()
// when there is none.
std::size_t index_of(const sim::Trace& t, std::string_view name, std::size_t from = 0);

// The values of every call of that name, in order.
std::vector<std::vector<double>> values_of(const sim::Trace& t, std::string_view name);

// Base fixture: reset state and world before each test, capture the log.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Override to shape the world of a test.
  virtual sim::Config config() const { return sim::Config{}; }
  // Replace the world mid-fixture (e.g. with a config built in the test).
  sim::World& rebuild(const sim::Config& cfg);

  sim::World& w() { return sim::world(); }
  const sim::Trace& trace() { return sim::world().trace(); }
  // Stops capturing and returns the log so far; capturing goes on after.
  std::string log();

 private:
  FdCapture capture_{STDOUT_FILENO};
  std::string log_;
};

}  // namespace testkit

#endif
