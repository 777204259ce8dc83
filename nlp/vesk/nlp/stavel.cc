/*
 * Turns one timed section from nanoseconds into seconds and records it in a collector, creating
 * the section's trackers on first use.
 */
#include "nlp/vesk/nlp/stavel.h"

#include <algorithm>

#include "absl/strings/str_cat.h"

namespace vesk_nlp {

void Add(absl::string_view name, const vesk_base::Timer::Cycle& cycle, Stavel* stavel) {
  // The first use fixes these names to double; a later Get with another type ends the process.
  stavel->Get<double>(absl::StrCat(name, "/CPU")).Record(cycle.cpu_elapsed * 1e-9);
  stavel->Get<double>(absl::StrCat(name, "/Wall")).Record(cycle.wall_elapsed * 1e-9);
  stavel->Get<double>(absl::StrCat(name, "/Idle"))
      .Record(std::max<int64_t>(0, cycle.wall_elapsed - cycle.cpu_elapsed) * 1e-9);
}

}  // namespace vesk_nlp
