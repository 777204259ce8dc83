// A stopwatch of wall time (monotonic clock) and of the calling thread's CPU
// time, in nanoseconds, with cycles: a cycle marks a point while the timer
// runs and later reads the time elapsed since that mark. The decoder times
// its jump-width choice and its whole search with it.
//
// A timer belongs to one thread: its CPU readings are that thread's.
#ifndef NLP_VESK_BASE_TIMER_H_
#define NLP_VESK_BASE_TIMER_H_

#include <cstdint>

namespace vesk_base {

class Timer {
 public:
  struct Cycle {
    int64_t cpu_elapsed = 0;
    int64_t wall_elapsed = 0;
    int64_t cpu_mark = 0;
    int64_t wall_mark = 0;
  };

  // Starts (or starts again) both clocks.
  void Restart();
  // Marks the start of `cycle`. Needs a running timer: anything else is a
  // programming error that ends the process (exit status 1).
  void Restart(Cycle* cycle);
  // Sets the cycle's elapsed times since its mark; needs a running timer.
  void Get(Cycle* cycle);

  bool IsRunning() const { return is_running_; }
  // Time since Restart(); the last reading is kept while the timer is
  // stopped.
  int64_t CPUInNsec();
  int64_t WallInNsec();

 private:
  int64_t cpu_start_ = 0;
  int64_t cpu_last_ = 0;
  int64_t wall_start_ = 0;
  int64_t wall_last_ = 0;
  bool is_running_ = false;
};

}  // namespace vesk_base

#endif  // NLP_VESK_BASE_TIMER_H_
