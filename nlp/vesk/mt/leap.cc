#include "nlp/vesk/mt/leap.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vesk_mt {
namespace {

bool Overlap(const Span& a, const Span& b) { return !(a.start >= b.end || b.start >= a.end); }

}  // namespace

int Leap::Reset(const Chart& chart, const DecoderSpec_Config& config,
                const std::function<bool(int, int)>& is_valid_jump) {
  const int w = config.max_jump_width();
  const uint64_t limit = config.max_phrase_bigrams();
  const auto& backbone = chart.Backbone();
  if (backbone.empty()) return w;

  // Pairs (an edge ending at node k, an edge starting at node j) with
  // 0 <= j - k <= w, counted with a window of in-degrees. Counted in 64 bits:
  // the product of degrees can pass 2^31 on a large lattice.
  const int n = static_cast<int>(backbone.size()) - 1;
  int64_t estimate = 0, in_window = 0;
  for (int j = 0; j <= n; ++j) {
    in_window += backbone[j]->in_degree();
    if (j > w) in_window -= backbone[j - w - 1]->in_degree();
    estimate += in_window * backbone[j]->out_degree();
  }
  if (limit >= static_cast<uint64_t>(2 * estimate)) return w;

  std::vector<std::vector<Span>> starting(n), ending(n);
  for (const auto* edge : chart.edges()) {
    const Span span{edge->value().start, edge->value().end};
    starting[span.start].push_back(span);
    if (span.end < n) ending[span.end].push_back(span);
  }
  auto count_pairs = [&](int h, int f) {
    uint64_t pairs = 0;
    if (!is_valid_jump(h, f)) return pairs;
    for (const Span& p : ending[h]) {
      for (const Span& q : starting[f]) {
        if (!Overlap(p, q)) ++pairs;
      }
    }
    return pairs;
  };

  int width = w;
  uint64_t count = 0;
  for (int d = 0; d <= w; ++d) {
    for (int f = 0; f < n; ++f) {
      if (d == 0) {
        count += count_pairs(f, f);
      } else {
        if (f >= d) count += count_pairs(f - d, f);
        if (static_cast<int64_t>(f) + d < n) count += count_pairs(f + d, f);
      }
    }
    if (count > limit) {
      width = std::max(0, d - 1);
      break;
    }
    VLOG(1) << "### jmp: " << d << " phrase_bigrams: " << count;
    if (d >= n) break;  // wider jumps find no further pairs
  }
  LOG(INFO) << "### actual jump width: " << width;
  return width;
}

}  // namespace vesk_mt
