/*
 * Checks the map through its public reads: the fresh state, the three ways ResizeAndSet can change
 * a vector, and where a reset stops. The reset cases each work on a copy of one map, so none sees
 * the cut made by another.
 */
#include "i18n/input/engine/hmm/internal/corrector/vertex_map.h"

#include <gtest/gtest.h>

#include <vector>

#include "gmock/gmock.h"

namespace i18n_input::engine::hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(VertexMapTest, FreshMapPairsTheStartVerticesOnly) {
  const VertexMap map;
  EXPECT_EQ(map.SourceToCorrection(0), 0);
  EXPECT_EQ(map.CorrectionToSource(0), 0);
  // Negative and too large vertices must read as unmapped instead of indexing the vector.
  for (int v : {-1, 1, 2, 100}) {
    EXPECT_EQ(map.SourceToCorrection(v), -1) << v;
    EXPECT_EQ(map.CorrectionToSource(v), -1) << v;
  }
}

TEST(VertexMapTest, ResizeAndSet) {
  const struct {
    std::vector<int32_t> before;
    int index;
    std::vector<int32_t> after;
  } kCases[] = {
      {{0, 1}, 5, {0, 1, -1, -1, -1, 7}},
      {{0, 1, 2, 3}, 0, {7}},
      {{0, 1, 2, 3}, 2, {0, 1, 7}},
      {{0, 1}, 2, {0, 1, 7}},
      {{0, 1}, -1, {0, 1}},
  };
  // The cases cover growth with a gap, a cut at the front and in the middle, a plain append and a
  // negative index.
  for (const auto& c : kCases) {
    std::vector<int32_t> vertices = c.before;
    VertexMap::ResizeAndSet(&vertices, c.index, 7);
    EXPECT_THAT(vertices, ElementsAreArray(c.after)) << c.index;
  }
}

TEST(VertexMapTest, ResetFallsBackToTheLastMappedInputVertex) {
  // Input vertices 1 and 3 were corrected (correction vertices 1 and 4);
  // vertex 2 was not.
  VertexMap map;
  map.Set(1, 1);
  // The jump to 4 leaves correction vertices 2 and 3 at -1, hence the size of 5 below.
  map.Set(3, 4);
  ASSERT_THAT(map.source_to_correction(), ElementsAre(0, 1, -1, 4));
  ASSERT_EQ(map.correction_to_source().size(), 5u);

  VertexMap beyond = map;
  beyond.ResetFromSourceVertex(4);
  EXPECT_THAT(beyond.source_to_correction(), ElementsAre(0, 1, -1, 4)) << "nothing at or past";
  EXPECT_EQ(beyond.correction_to_source().size(), 5u);

  VertexMap from_three = map;
  // Vertex 2 is unmapped, so the cut goes back to vertex 1.
  from_three.ResetFromSourceVertex(3);
  EXPECT_THAT(from_three.source_to_correction(), ElementsAre(0, 1));
  EXPECT_THAT(from_three.correction_to_source(), ElementsAre(0, 1));

  VertexMap from_one = map;
  from_one.ResetFromSourceVertex(1);
  EXPECT_THAT(from_one.source_to_correction(), ElementsAre(0));
  EXPECT_THAT(from_one.correction_to_source(), ElementsAre(0));

  VertexMap from_zero = map;
  from_zero.ResetFromSourceVertex(0);
  EXPECT_THAT(from_zero.source_to_correction(), ElementsAre(0));
  EXPECT_THAT(from_zero.correction_to_source(), ElementsAre(0));
}

}  // namespace
}  // namespace i18n_input::engine::hmm
