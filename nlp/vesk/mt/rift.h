// The reordering constraints of one sentence during the search. The chart
// gives every position a zone (a run of consecutive words; rift tokens and
// group boundaries separate zones) and a wall (how many words after it
// still belong to its group). In effect the search translates the zones one
// after another, reorders words only inside a zone, never lets a phrase
// cross the end of its group, and never starts a phrase further right than
// the first word after the current group.
//
// Positions: -1 is the sentence-begin marker, 0..n-1 the words, n the
// sentence-end marker. The zone and wall vectors are borrowed from the
// chart, which must outlive the sentence's search.
#ifndef NLP_VESK_MT_RIFT_H_
#define NLP_VESK_MT_RIFT_H_

#include <cstdint>
#include <vector>

namespace vesk_mt {

class Rift {
 public:
  // Takes the chart's zone and wall vectors (n + 2 entries each). Unequal
  // sizes, a zone other than 0 that occurs in two separate runs, or fewer
  // than 2 entries end the process.
  void Reset(const std::vector<int>& rift, const std::vector<int>& wall);

  // Fixes the state for expanding the hypotheses of one coverage: the
  // translated words, the first untranslated word and the last word of the
  // last phrase (-1 for the start hypothesis). `coverage` must stay alive
  // while the tests below are asked.
  void Set(const std::vector<bool>* coverage, int frontier, int last_covered);

  // The start test for an untranslated word i: zone, distance and wall
  // tests, and a usable phrase starting at i (`longest_start` words at
  // most, 0 for none).
  bool IsValidStart(int i, int longest_start) const;
  // For a start that passed: the most words a phrase from i may cover.
  int Extent(int i, int longest_start) const;

  // Whether the next phrase may start at `to` after a phrase that ended
  // just before `from`.
  bool IsValidJump(int from, int to) const;

  int jump_width() const { return jump_width_; }
  void set_jump_width(int jump_width) { jump_width_ = jump_width; }

  // For tests and logs.
  const std::vector<int32_t>& size() const { return size_; }
  const std::vector<int32_t>& stride() const { return stride_; }
  const std::vector<int32_t>& remaining() const { return remaining_; }

 private:
  int zone(int p) const { return zones_[p]; }
  int wall(int p) const { return walls_[p]; }

  const std::vector<bool>* coverage_ = nullptr;
  const int* zones_ = nullptr;
  const int* walls_ = nullptr;
  std::vector<int32_t> size_;
  std::vector<int32_t> stride_;
  std::vector<int32_t> remaining_;
  int32_t frontier_ = 0;
  int32_t jump_width_ = -1;
  int32_t last_covered_ = -1;
};

}  // namespace vesk_mt

#endif  // NLP_VESK_MT_RIFT_H_
