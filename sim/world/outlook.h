/* outlook.h -- what the robot can still do in the room.
 *
 * The person's new red item may find no place when the last one goes into
 * the bin (a person standing over the room, say): it then waits for one,
 * and the person's own rule places it as soon as there is one -- when an
 * obstacle goes, an item is taken, the robot moves on.
 *
 * A patrol that has nothing it could ever collect is a dead end: no item in
 * the room lies where the robot can come up to it, and no waiting item can
 * ever find a place where it could. The patrol reads no flag and no
 * battery, so nothing in the routines would end it; the world asks to end
 * the run there (World::ask_to_end). "Ever" counts only what stands for
 * good: the obstacles in the room now that nobody takes away before the
 * battery is flat. Whatever is not known for good (a room cut in two by
 * obstacles that come and go, a narrow gap) counts as reachable, so that a
 * run with something left to do is never ended.
 */
#ifndef BINBOT_SIM_OUTLOOK_H
#define BINBOT_SIM_OUTLOOK_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/world/observer.h"

namespace sim {

class ReachMap;

class Outlook final : public Observer {
 public:
  explicit Outlook(World& w);
  ~Outlook() override;
  Outlook(const Outlook&) = delete;
  Outlook& operator=(const Outlook&) = delete;

  // The person's drop found no place for the new item: it waits, and the
  // run says so.
  void item_waits();
  // Items waiting for a place.
  int waiting() const { return waiting_; }
  // Whether the robot could still collect anything: an item it can come up
  // to, or a place it could come up to for a waiting item. A world whose
  // cameras are scripted is not judged (true).
  bool something_to_collect() const;

  void routine_entered(const World&, Routine r, int) override;
  void drive_changed(const World&) override;
  void item_taken(const World&, std::size_t) override;
  void obstacle_placed(const World&, std::size_t, std::int64_t from_us) override;
  void obstacle_appeared(const World&, std::size_t) override;
  void obstacle_removed(const World&, std::size_t) override;

 private:
  // The waiting items, placed where the room now has a place.
  void place_waiting();
  // During the patrol: the run asked to end if nothing is left to collect.
  void review();

  World& w_;
  int waiting_ = 0;
  // The room's regions, for the obstacles (where, how large) that stay.
  mutable std::unique_ptr<ReachMap> map_;
  mutable std::vector<std::array<double, 3>> map_for_;
};

}  // namespace sim

#endif
