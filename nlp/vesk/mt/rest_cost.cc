/*
 * Turns the lattice into one score share per backbone node and sums those shares for the gaps of a
 * coverage. Reset fills a table of best span scores, derives the best score of every suffix from
 * it and stores the differences between neighbouring suffixes. Estimate only reads the results, so
 * it must follow a Reset for the same sentence.
 */
#include "nlp/vesk/mt/rest_cost.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>

#include "nlp/vesk/mt/coverage.h"

namespace vesk_mt {
namespace {

constexpr float kNegInf = -std::numeric_limits<float>::infinity();

float Proxy(const ProxyMap& proxies, const ChartEdge* edge) {
  const auto it = proxies.find(edge);
  return it == proxies.end() ? 0.0f : it->second;
}

}  // namespace

void RestCost::Reset(const DecoderSpec_Config& config, const Chart& chart,
                     const ProxyMap& proxies) {
  if (!config.use_rest_cost()) {
    rest_.assign(chart.Backbone().size(), 0.0f);
    monotonicity_weight_ = 0;
    return;
  }
  CHECK(!chart.Backbone().empty());
  const int num = static_cast<int>(chart.Backbone().size());  // words + the end marker
  const int n = num - 1;
  // `w` bounds the span lengths in the table; including the longest source phrase gives long edges
  // a column even when the jump width is small.
  const int w = std::min(std::max(config.max_jump_width(), chart.longest_source_phrase()), num);

  // m[i][c]: the best score of covering positions i..i+c with adjacent
  // edges in source order.
  std::vector<std::vector<float>> m(num, std::vector<float>(w + 1, kNegInf));
  for (const auto* edge : chart.edges()) {
    const ChartEdge& e = edge->value();
    float& cell = m[e.start][e.end - e.start - 1];
    cell = std::max(cell, e.cost + Proxy(proxies, &e));
  }
  const ChartEdge& end_edge = chart.end_edge();
  m[n][0] = std::max(m[n][0], end_edge.cost + Proxy(proxies, &end_edge));
  // Starts run backwards and lengths upwards, so both halves of each split are final when they are
  // joined.
  for (int i = num - 2; i >= 0; --i) {
    for (int len = 2; len <= std::min(w, num - i); ++len) {
      for (int k = 1; k < len; ++k) {
        m[i][len - 1] = std::max(m[i][len - 1], m[i][k - 1] + m[i + k][len - k - 1]);
      }
    }
  }

  // best[i]: the best monotone score of covering positions i..n.
  std::vector<float> best(num, kNegInf);
  best[num - 1] = m[num - 1][0];
  for (int i = num - 2; i >= 0; --i) {
    for (int j = 1; j <= w && i + j <= num - 1; ++j) {
      best[i] = std::max(best[i], m[i][j - 1] + best[i + j]);
    }
  }
  rest_.assign(num, 0.0f);
  // The differences telescope: the shares from i through the end marker add up to best[i]. Suffix
  // scores -4, -3, -1 give shares -1, -2, -1.
  for (int i = 0; i < num - 1; ++i) rest_[i] = best[i] - best[i + 1];
  rest_[num - 1] = best[num - 1];
  for (float& share : rest_) {
    // An unreachable suffix scores minus infinity; subtracting a finite score leaves it infinite,
    // and subtracting another such suffix gives NaN.
    if (!std::isfinite(share)) share = 0.0f;
  }

  std::map<std::string, const FF*> s2f;
  for (const FF& ff : config.ffs()) {
    // A repeated feature name aborts, but only with rest costs enabled, since the early return
    // comes first.
    CHECK(s2f.emplace(ff.name(), &ff).second);
  }
  monotonicity_weight_ = 0;
  const auto mono = s2f.find("SMTSearchFeatureFunction_Monotonicity");
  if (mono != s2f.end() && mono->second->weights_size() > 0 && mono->second->weights(0) <= 0) {
    monotonicity_weight_ = static_cast<float>(mono->second->weights(0));
  }
}

float RestCost::Estimate(const std::vector<bool>& coverage, int end) const {
  const int n = static_cast<int>(coverage.size());
  float estimate = rest_[n];
  int previous = end;
  for (int a = NextWithBit(coverage, 0, false); a < n;) {
    estimate += monotonicity_weight_ * static_cast<float>(std::abs(a - previous));
    const int b = NextWithBit(coverage, a, true);
    for (int k = a; k < b; ++k) estimate += rest_[k];
    // The next distance is measured from the end of this gap, as if it had just been translated.
    previous = b;
    a = NextWithBit(coverage, b, false);
  }
  return estimate;
}

}  // namespace vesk_mt
