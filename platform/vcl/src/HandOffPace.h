// When the next synchronized call of a worker is due. A worker that hands
// off once per drive command comes back at a steady pace; waking the parked
// UI thread costs it about as much as the rest of a hand-off, so the loop
// wakes shortly before the next call is due and looks for it instead.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>

namespace vcl::detail {

class HandOffPace {
 public:
  using Clock = std::chrono::steady_clock;

  // Calls closer than this to the one before belong to the same hand-off.
  static constexpr auto kSameHandOff = std::chrono::microseconds(50);
  // Beyond this a wake-up costs the worker too little to be worth avoiding.
  static constexpr auto kLongestPace = std::chrono::milliseconds(1);
  // How long after its due time a call is still looked for.
  static constexpr auto kLateness = std::chrono::microseconds(60);

  // Any thread, as a synchronized call arrives.
  void Arrived(Clock::time_point now) {
    Clock::rep at = now.time_since_epoch().count();
    Clock::rep previous = last_.exchange(at, std::memory_order_relaxed);
    if (at - previous < Clock::duration(kSameHandOff).count()) return;
    Clock::rep start = start_.exchange(at, std::memory_order_relaxed);
    pace_.store(start ? at - start : 0, std::memory_order_relaxed);
  }

  // When the next hand-off is due: none before the pace is known, when it is
  // too slow to matter, or once its time has passed without it.
  std::optional<Clock::time_point> NextDue(Clock::time_point now) const {
    Clock::rep pace = pace_.load(std::memory_order_relaxed);
    if (pace <= 0 || pace > Clock::duration(kLongestPace).count()) return std::nullopt;
    Clock::time_point due{Clock::duration(start_.load(std::memory_order_relaxed) + pace)};
    if (now > due + kLateness) return std::nullopt;
    return due;
  }

 private:
  std::atomic<Clock::rep> last_{0};   // the latest call
  std::atomic<Clock::rep> start_{0};  // the latest hand-off's first call; 0: none yet
  std::atomic<Clock::rep> pace_{0};   // between the last two hand-offs; 0: not known
};

}  // namespace vcl::detail
