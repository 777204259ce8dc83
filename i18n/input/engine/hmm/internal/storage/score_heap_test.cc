#include "i18n/input/engine/hmm/internal/storage/score_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace i18n_input::engine::hmm::score_heap {
namespace {

bool ScoreLess(const Entry& a, const Entry& b) { return a.first > b.first; }

// Heaps of every size up to a few dozen, with scores drawn from a handful of
// levels (so that most of them tie, and ties take their places from the
// steps) or from many: after arranging, and after each of a stream of
// entries pushed and the least popped (entries below, at and above the
// least), every entry stands where the standard heap algorithms put it.
TEST(ScoreHeapTest, SameLayoutAsTheStandardHeap) {
  std::mt19937 random(7);
  for (int levels : {1, 2, 3, 8, 1000}) {
    std::uniform_int_distribution<int> level(0, levels - 1);
    for (size_t size = 1; size <= 40; ++size) {
      for (int round = 0; round < 20; ++round) {
        std::vector<Entry> ours;
        for (size_t i = 0; i < size; ++i) {
          ours.emplace_back(-0.5f * level(random), static_cast<uint32_t>(i));
        }
        std::vector<Entry> standard = ours;
        ours.emplace_back();  // room for the entry pushed
        Make(ours.data(), size);
        std::make_heap(standard.begin(), standard.end(), ScoreLess);
        ASSERT_TRUE(std::equal(standard.begin(), standard.end(), ours.begin()))
            << size << " entries, " << levels << " levels";
        for (uint32_t label = 1000; label < 1030; ++label) {
          const Entry entry(-0.5f * level(random), label);
          PushAndPop(ours.data(), size, entry);
          standard.push_back(entry);
          std::push_heap(standard.begin(), standard.end(), ScoreLess);
          std::pop_heap(standard.begin(), standard.end(), ScoreLess);
          standard.pop_back();
          ASSERT_TRUE(std::equal(standard.begin(), standard.end(), ours.begin()))
              << size << " entries, " << levels << " levels, after label " << label;
        }
      }
    }
  }
}

}  // namespace
}  // namespace i18n_input::engine::hmm::score_heap
