#include "nlp/vesk/base/hybrid_vector.h"

#include <cmath>

#include "gtest/gtest.h"

namespace vesk_base {
namespace {

using Vector = HybridVectorT<unsigned long long, double>;

TEST(HybridVectorTest, EmptyVectorsGiveZero) {
  Vector a(0, 0), b(0, 4);
  EXPECT_EQ(a.DotProduct(b), 0.0);
}

TEST(HybridVectorTest, DenseProductsAreFusedInIndexOrder) {
  // a * b is 1 - 2^-60, which rounds to 1 as a separate product; fused
  // after the -1 of the first entry it is exact.
  const double a = 1 + std::ldexp(1.0, -30), b = 1 - std::ldexp(1.0, -30);
  Vector x(2, 0), y(2, 0);
  *x.mutable_dense() = {1, a};
  *y.mutable_dense() = {-1, b};
  EXPECT_EQ(x.DotProduct(y), -std::ldexp(1.0, -60));
}

TEST(HybridVectorTest, SparsePartsMeetOnEqualIdsAndAreSortedOnce) {
  Vector x(1, 3), y(1, 3);
  (*x.mutable_dense())[0] = 2;
  (*y.mutable_dense())[0] = 3;
  x.AddSparse(5, 2);
  x.AddSparse(1, 3);
  x.AddSparse(9, 4);
  y.AddSparse(9, 10);
  y.AddSparse(5, 0.5);
  y.AddSparse(7, 100);  // only in y
  y.AddSparse(0, 100);  // only in y
  EXPECT_FALSE(x.sorted());
  EXPECT_EQ(x.DotProduct(y), 6 + 2 * 0.5 + 4 * 10);
  EXPECT_TRUE(x.sorted());
  EXPECT_TRUE(y.sorted());
  EXPECT_EQ(x.sparse().front().first, 1u);
  EXPECT_EQ(y.sparse().back().first, 9u);
  // The longer part may be the one walked from either side.
  Vector z(1, 1);
  z.AddSparse(9, 2);
  EXPECT_EQ(z.DotProduct(y), 20);
  EXPECT_EQ(y.DotProduct(z), 20);
}

TEST(HybridVectorDeathTest, DenseLengthsMustMatch) {
  Vector x(2, 0), y(3, 0);
  EXPECT_DEATH(x.DotProduct(y), "dense_.size\\(\\) == hybrid.dense_.size\\(\\)");
}

}  // namespace
}  // namespace vesk_base
