/* observer.cpp -- the list of a world's listeners, and the story's lines. */
#include "sim/world/observer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "sim/world/world.h"

namespace sim {

namespace {

class WaitListener final : public Observer {
 public:
  explicit WaitListener(std::function<void(World&)> fn) : fn_(std::move(fn)) {}
  unsigned hears() const override { return kHearsWaits; }
  void waited(World& w, std::int64_t) override { fn_(w); }

 private:
  std::function<void(World&)> fn_;
};

class CallListener final : public Observer {
 public:
  explicit CallListener(std::function<void(const Call&)> fn) : fn_(std::move(fn)) {}
  unsigned hears() const override { return kHearsCalls; }
  void called(const World&, const Call& c) override { fn_(c); }

 private:
  std::function<void(const Call&)> fn_;
};

// Takes out every entry equal to o and leaves v as it is when there is none, so remove() can run
// it over lists that o never joined.
void erase(std::vector<Observer*>& v, Observer* o) { std::erase(v, o); }

}  // namespace

const char* routine_name(Routine r) {
  switch (r) {
    case Routine::kSearch:
      return "routine_search";
    case Routine::kCollection:
      return "routine_trash_detection";
    case Routine::kAvoid:
      return "routine_avoid";
    case Routine::kReturn:
      return "return_search";
  }
  // Reached only by a value outside the enumerators; without a default case, compiler switch
  // warnings can still point out an enumerator added without a name.
  return "?";
}

const char* outcome_name(Outcome o) {
  switch (o) {
    case Outcome::kCollected:
      return "collected";
    case Outcome::kFull:
      return "collected, bin full and emptied";
    case Outcome::kNobody:
      return "nobody came";
    case Outcome::kFoot:
      return "a foot in the way";
    case Outcome::kBrokenOff:
      return "broken off";
    case Outcome::kLost:
      return "target lost";
    case Outcome::kQuit:
      return "quit";
    case Outcome::kBattery:
      return "low battery";
    case Outcome::kFlat:
      return "battery flat";
    case Outcome::kNothingLeft:
      return "nothing left to collect";
  }
  return "?";
}

void Observers::add(Observer* o) {
  list_.push_back(o);
  const unsigned h = o->hears(), s = o->sensors() & kAllSensors;
  heard_ |= h;
  heard_sensors_ |= s;
  if (h & kHearsCalls) callers_.push_back(o);
  if (h & kHearsWaits) waiters_.push_back(o);
  if (h & kHearsStory) tellers_.push_back(o);
  // Bit k stands for sensor k: a listener returning sensor_bit(Sensor::kUltrasonic), 1u << 4 = 16,
  // joins readers_[4] alone.
  for (std::size_t k = 0; k < readers_.size(); ++k)
    if (s & (1u << k)) readers_[k].push_back(o);
}

// Compares o only as a pointer. An adopted listener stops hearing but stays in owned_, so it lives
// on until the Observers object goes.
void Observers::remove(Observer* o) {
  for (auto* v : {&list_, &callers_, &waiters_, &tellers_}) erase(*v, o);
  for (auto& v : readers_) erase(v, o);
  // The bits of o cannot simply be cleared, since another listener may share them; they are
  // gathered anew from those left. Their hears() and sensors() must still answer as they did in
  // add(), because the separate lists are not rebuilt.
  heard_ = heard_sensors_ = 0;
  for (const Observer* left : list_) {
    heard_ |= left->hears();
    heard_sensors_ |= left->sensors() & kAllSensors;
  }
}

Observer& Observers::adopt(std::unique_ptr<Observer> o) {
  // Taken before the move empties o; it stays valid when owned_ grows, as only the pointers move.
  Observer& ref = *o;
  owned_.push_back(std::move(o));
  add(&ref);
  return ref;
}

void Observers::after_waits(std::function<void(World&)> fn) {
  adopt(std::make_unique<WaitListener>(std::move(fn)));
}

void Observers::on_calls(std::function<void(const Call&)> fn) {
  adopt(std::make_unique<CallListener>(std::move(fn)));
}

void tell(const World& w, const char* fmt, ...) {
  Observers& o = w.observers();
  if (!o.hear_story()) return;
  char small[256];
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  // The first vsnprintf uses up ap, so a second pass needs its own copy, ended on every path out.
  va_copy(again, ap);
  const int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) {
    va_end(again);
    return;
  }
  // n leaves out the terminator: 255 characters still fit in small, while 256 need the 257 bytes
  // of big.
  if (static_cast<std::size_t>(n) < sizeof small) {
    va_end(again);
    o.told(w, std::string_view(small, static_cast<std::size_t>(n)));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), fmt, again);
  va_end(again);
  // Drops the terminator's byte, so that listeners get just the n characters.
  big.resize(static_cast<std::size_t>(n));
  o.told(w, big);
}

}  // namespace sim
