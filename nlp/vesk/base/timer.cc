/*
 * Reads the monotonic and per-thread CPU clocks as nanosecond counts and reports differences from
 * the values taken at Restart(). A cycle's marks are themselves such differences, so marking and
 * Get must fall within the same Restart().
 */
#include "nlp/vesk/base/timer.h"

#include <time.h>

#include "nlp/vesk/base/quiet_fatal.h"

namespace vesk_base {
namespace {

int64_t Now(clockid_t clock) {
  struct timespec ts;
  clock_gettime(clock, &ts);
  // Widening the seconds first keeps the multiplication in 64 bits even where time_t is narrower.
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

void Timer::Restart() {
  is_running_ = true;
  wall_start_ = Now(CLOCK_MONOTONIC);
  wall_last_ = wall_start_;
  cpu_start_ = Now(CLOCK_THREAD_CPUTIME_ID);
  cpu_last_ = cpu_start_;
}

void Timer::Restart(Cycle* cycle) {
  VESK_QUIET_CHECK(IsRunning(), "");
  cycle->cpu_mark = CPUInNsec();
  cycle->wall_mark = WallInNsec();
}

void Timer::Get(Cycle* cycle) {
  VESK_QUIET_CHECK(is_running_, "");
  cycle->cpu_elapsed = CPUInNsec() - cycle->cpu_mark;
  cycle->wall_elapsed = WallInNsec() - cycle->wall_mark;
}

int64_t Timer::CPUInNsec() {
  if (is_running_) cpu_last_ = Now(CLOCK_THREAD_CPUTIME_ID);
  return cpu_last_ - cpu_start_;
}

int64_t Timer::WallInNsec() {
  if (is_running_) wall_last_ = Now(CLOCK_MONOTONIC);
  return wall_last_ - wall_start_;
}

}  // namespace vesk_base
