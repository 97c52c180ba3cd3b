/* splitmix.h -- the simulator's one mixer: splitmix64's finaliser, which
 * turns a number (a seed, a frame's index, a job's number) into 64 bits
 * that look random, the same on every machine. */
#ifndef BINBOT_SIM_SPLITMIX_H
#define BINBOT_SIM_SPLITMIX_H

#include <cstdint>

namespace sim {

constexpr std::uint64_t splitmix(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

}  // namespace sim

#endif
