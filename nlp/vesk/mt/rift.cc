/*
 * Decides where the next phrase may start and how far it may reach, from a zone number and a wall
 * value per position. Reset loads a sentence's tables and must come first. Set then loads one
 * search state, which IsValidStart and Extent consult; IsValidJump needs the tables alone.
 */
#include "nlp/vesk/mt/rift.h"

#include <glog/logging.h>

#include <algorithm>
#include <set>

#include "absl/strings/str_join.h"
#include "nlp/vesk/base/quiet_fatal.h"

namespace vesk_mt {

void Rift::Reset(const std::vector<int>& rift, const std::vector<int>& wall) {
  CHECK(rift.size() == wall.size());
  // These point into the caller's vectors, which must stay alive and unresized while queries run.
  // The offset puts word 0 at entry 1, leaving an entry for position -1.
  zones_ = rift.data() + 1;
  walls_ = wall.data() + 1;

  std::set<int> zones;
  for (size_t i = 0; i < rift.size(); ++i) {
    // Only the first entry of a run is inserted, so 1 1 2 passes while 1 2 1 fails.
    if (rift[i] > 0 && (i == 0 || rift[i] != rift[i - 1])) {
      VESK_QUIET_CHECK(zones.insert(rift[i]).second,
                       "with the exception of zone 0, zones must be uninterrupted");
    }
  }

  size_.clear();
  for (int z : rift) {
    CHECK_GE(z, 0);
    if (size_.size() <= static_cast<size_t>(z)) size_.resize(z + 1, 0);
    if (z > 0) ++size_[z];
  }

  VESK_QUIET_CHECK(2 <= rift.size(), "");
  stride_.assign(rift.size(), 0);
  int32_t c = 0;
  // Counts backwards how many entries of the same zone follow each one: zones 0 1 1 1 0 give
  // strides 0 2 1 0 0. The size check above keeps the unsigned start index from wrapping.
  for (size_t i = rift.size() - 2; i >= 1; --i) {
    if (rift[i] == 0 || rift[i] != rift[i + 1]) c = 0;
    stride_[i] = c;
    ++c;
  }

  remaining_.clear();
  remaining_.reserve(size_.size());
  jump_width_ = -1;
  VLOG(1) << "### rift:   " << absl::StrJoin(rift, " ");
  VLOG(1) << "### wall:   " << absl::StrJoin(wall, " ");
  VLOG(1) << "### size:   " << absl::StrJoin(size_, " ");
  VLOG(1) << "### stride: " << absl::StrJoin(stride_, " ");
}

// Keeps the pointer, so `coverage` must outlive the queries; later changes to it would leave
// remaining_ stale.
void Rift::Set(const std::vector<bool>* coverage, int frontier, int last_covered) {
  coverage_ = coverage;
  frontier_ = frontier;
  last_covered_ = last_covered;
  remaining_ = size_;
  const int n = static_cast<int>(coverage->size());
  for (int p = 0; p < n; ++p) {
    if ((*coverage)[p] && zone(p) > 0) --remaining_[zone(p)];
  }
}

bool Rift::IsValidStart(int i, int longest_start) const {
  const int l = last_covered_;
  const int zi = zone(i), zl = zone(l);
  // The next zone opens only once the current one is fully covered.
  if (zi != zl && !(zi == zl + 1 && remaining_[zl] <= 0)) return false;
  const int d = i - frontier_;
  if (d >= 1) {
    // A start outside the frontier's zone is also charged for the words after it in its own zone:
    // d = 2 with stride 1 needs a jump width above 3.
    const int extra = zi == zone(frontier_) ? 0 : stride_[i + 1];
    if (static_cast<int64_t>(d) + extra >= jump_width_) return false;
  }
  if (static_cast<int64_t>(i) - l > static_cast<int64_t>(wall(l)) + 1) return false;
  return longest_start >= 1;
}

int Rift::Extent(int i, int longest_start) const {
  const int n = static_cast<int>(coverage_->size());
  const int d = i - frontier_;
  int j = 0;
  // At most wall(i) + 1 words fit. The zone and width limits apply only to starts beyond the
  // frontier.
  while (i + j < n && !(*coverage_)[i + j] && j <= wall(i) &&
         (d < 1 || (zone(i + j) == zone(i) && d + j < jump_width_))) {
    ++j;
  }
  return std::min(j, longest_start);
}

bool Rift::IsValidJump(int from, int to) const {
  if (to == from) return true;
  const int zf = zone(from - 1), zt = zone(to);
  // Coverage is not consulted here, so a step into the next zone passes even if words of the
  // current one remain; a step to an earlier zone fails.
  if (zt != zf && zt != zf + 1) return false;
  return static_cast<int64_t>(to) - from <= static_cast<int64_t>(wall(from)) + 1;
}

}  // namespace vesk_mt
