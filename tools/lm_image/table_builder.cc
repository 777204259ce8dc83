/*
 * Builds the approximate tables that map hashed keys to small codes. BuildTable sorts and checks
 * the pairs, then stores them exactly or passes them to BuildBloomier or BuildUnary. Both of these
 * are randomized: they draw hash parameters, try to fit all keys, and start again with new draws
 * when that fails, up to max_attempts. The Bloomier path reduces each key to an Edge of array
 * positions, lets Peel find an order in which the keys can be solved, and fills the array in the
 * reverse of it.
 */
#include "tools/lm_image/table_builder.h"

#include <algorithm>
#include <cmath>

#include "absl/strings/str_cat.h"
#include "nlp/approx_map/approx_params.pb.h"

namespace tools {
namespace lm_image {

namespace {

using Pairs = std::vector<std::pair<uint64_t, uint64_t>>;

// The number of bits needed to write the value: 0 needs 0, 5 needs 3 and 96 needs 7.
int BitsFor(uint64_t value) {
  int bits = 0;
  while (value != 0) {
    ++bits;
    value >>= 1;
  }
  return bits;
}

HashImage RandomHash(std::mt19937_64* rng, uint64_t range) {
  HashImage hash;
  // An odd multiplier is invertible modulo 2^64, so distinct keys keep distinct products. The
  // multiplier is drawn before the offset, and swapping the draws would change every table made
  // from a given seed.
  hash.multiplier = (*rng)() | 1;
  hash.offset = (*rng)();
  hash.range = range;
  return hash;
}

// The positions of one key that count in its XOR: a position hit twice
// cancels out.
struct Edge {
  uint32_t positions[3];
  int size;
};

Edge MakeEdge(uint64_t a, uint64_t b, uint64_t c) {
  uint64_t p[3] = {a, b, c};
  // Sorting puts equal positions side by side, so three comparisons cover all cases. Positions 5,
  // 9, 5 become 5, 5, 9 and only 9 remains; 7, 7, 7 leaves a single 7, since three hits act as
  // one.
  std::sort(p, p + 3);
  if (p[0] == p[2]) return {{static_cast<uint32_t>(p[0])}, 1};
  if (p[0] == p[1]) return {{static_cast<uint32_t>(p[2])}, 1};
  if (p[1] == p[2]) return {{static_cast<uint32_t>(p[0])}, 1};
  return {{static_cast<uint32_t>(p[0]), static_cast<uint32_t>(p[1]),
           static_cast<uint32_t>(p[2])},
          3};
}

// Peels the hypergraph: returns, in peeling order, each edge with the
// position it alone covers; fewer than all edges when it has a 2-core.
std::vector<std::pair<uint32_t, uint32_t>> Peel(const std::vector<Edge>& edges,
                                                uint64_t num_positions) {
  std::vector<uint32_t> degree(num_positions, 0);
  // Holds the XOR of the numbers of all edges still touching a position. Once the degree is 1,
  // that XOR is the number of the one edge left, so no lists of edges per position are needed.
  std::vector<uint32_t> edge_xor(num_positions, 0);
  for (uint32_t e = 0; e < edges.size(); ++e) {
    for (int k = 0; k < edges[e].size; ++k) {
      ++degree[edges[e].positions[k]];
      edge_xor[edges[e].positions[k]] ^= e;
    }
  }
  std::vector<uint32_t> queue;
  for (uint64_t p = 0; p < num_positions; ++p) {
    if (degree[p] == 1) queue.push_back(static_cast<uint32_t>(p));
  }
  std::vector<std::pair<uint32_t, uint32_t>> order;
  order.reserve(edges.size());
  while (!queue.empty()) {
    const uint32_t p = queue.back();
    queue.pop_back();
    // A position can go stale while it waits. A lone edge on 1, 4 and 6 queues all three; taking 6
    // peels the edge, and 4 and 1 then have degree 0 and are skipped.
    if (degree[p] != 1) continue;
    const uint32_t e = edge_xor[p];
    order.emplace_back(e, p);
    for (int k = 0; k < edges[e].size; ++k) {
      const uint32_t q = edges[e].positions[k];
      // Removing the edge from all its positions, p included, may leave another position with a
      // single edge, which can then be peeled in turn.
      --degree[q];
      edge_xor[q] ^= e;
      if (degree[q] == 1) queue.push_back(q);
    }
  }
  return order;
}

absl::StatusOr<TableImage> BuildBloomier(const Pairs& pairs, uint64_t max_code,
                                         const TableOptions& options, std::mt19937_64* rng) {
  const int subtype = options.kind == TableKind::kBloomier               ? 1
                      : options.kind == TableKind::kFastBloomier          ? 2
                      : options.kind == TableKind::kFastOneHashBloomier   ? 3
                                                                          : 4;
  const bool one_hash = subtype >= 3;
  // An entry holds the code plus the error bits: a largest code of 96 with 8 error bits takes 7 +
  // 8 = 15 bits. If both parts are 0, the width is 0 and is refused below.
  const int width = BitsFor(max_code) + options.error_bits;
  const int max_width = subtype == 1 ? 64 : 56;
  if (options.error_bits < 0 || width < 1 || width > max_width) {
    return absl::InvalidArgumentError(absl::StrCat("Bloomier entries of ", width,
                                                   " bits; kind ", subtype, " takes 1 to ",
                                                   max_width));
  }
  // Slightly above the peeling threshold of random 3-hypergraphs (1.22).
  const uint64_t n = pairs.size();
  // For 1000 keys this gives 1250 + 8 = 1258 positions; the constant gives very small sets some
  // room.
  uint64_t num_positions = static_cast<uint64_t>(std::ceil(n * 1.25)) + 8;
  // The one-hash kinds spread a key over a window of 65536 positions, so the array must hold at
  // least one window; otherwise the hash range computed below would not be positive.
  if (one_hash) num_positions = std::max<uint64_t>(num_positions, 0x10000);

  for (int attempt = 0; attempt < options.max_attempts; ++attempt) {
    // The first four attempts change only the hashes; later ones also add 5 percent. Integer
    // division makes this 0 below 20 positions, so tiny arrays keep their size and rely on new
    // hashes.
    if (attempt >= 4) num_positions += num_positions / 20;
    // (a x + b) mod 2^k keeps only the low k bits of x: an odd number of
    // positions lets every bit of the key count.
    if (!one_hash) num_positions |= 1;
    TableImage table;
    table.table_type = 0;
    table.subtype = subtype;
    table.false_positive_rate = options.error_bits;
    table.num_keys = n;
    table.max_code = max_code;
    table.array = ArrayImage::Zeros(subtype == 1 ? 1 : 2, num_positions, width);
    table.fingerprint = RandomHash(rng, 0);
    table.fingerprint_mask = table.array.mask;
    table.max_table_index_bits = options.max_table_index_bits;
    if (one_hash) {
      // The start stops 0xFFFF short of the array's end, so the largest start plus the largest
      // offset is exactly the last position.
      table.hashes.push_back(RandomHash(rng, num_positions - 0xFFFF));
    } else {
      for (int k = 0; k < 3; ++k) table.hashes.push_back(RandomHash(rng, num_positions));
    }

    std::vector<Edge> edges;
    edges.reserve(n);
    for (const auto& [key, code] : pairs) {
      if (one_hash) {
        const HashImage& h = table.hashes[0];
        // One product supplies all three positions: the high 32 bits choose the start and the two
        // low 16-bit halves are offsets from it. With g = 0x0000000500030002 and a range above 5,
        // the positions are 5, 8 and 7.
        const uint64_t g = h.multiplier * key + h.offset;
        const uint32_t i0 = static_cast<uint32_t>((g >> 32) % h.range);
        edges.push_back(MakeEdge(i0, static_cast<uint32_t>(i0 + ((g >> 16) & 0xFFFF)),
                                 static_cast<uint32_t>(i0 + (g & 0xFFFF))));
      } else {
        edges.push_back(
            MakeEdge(table.hashes[0](key), table.hashes[1](key), table.hashes[2](key)));
      }
    }
    const std::vector<std::pair<uint32_t, uint32_t>> order = Peel(edges, num_positions);
    // Fewer peeled edges than keys means that some keys block each other, so this draw is dropped.
    // With no keys both sizes are 0 and the zeroed array is returned.
    if (order.size() != n) continue;

    // Assign in reverse peeling order: each key's own position is still
    // free when its turn comes, and later keys never touch it.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      // Edges were added in the order of pairs, so an edge number is also the index of its key.
      const auto& [key, code] = pairs[it->first];
      const uint64_t fingerprint =
          subtype == 4 ? key >> 10 : table.fingerprint(key);
      // Choosing the entry this way makes the XOR of the key's positions equal code ^ fingerprint;
      // a reader that XORs the fingerprint in again gets the code.
      uint64_t value = code ^ fingerprint;
      const Edge& edge = edges[it->first];
      for (int k = 0; k < edge.size; ++k) {
        if (edge.positions[k] != it->second) value ^= table.array.Get(edge.positions[k]);
      }
      table.array.Set(it->second, value);
    }
    return table;
  }
  return absl::ResourceExhaustedError(absl::StrCat("no Bloomier filter for ", n, " keys after ",
                                                   options.max_attempts, " attempts"));
}

absl::StatusOr<TableImage> BuildUnary(const Pairs& pairs, uint64_t max_code,
                                      const TableOptions& options, std::mt19937_64* rng) {
  const int64_t base = options.unary_base;
  const int64_t step = options.unary_step;
  // Checked before the arithmetic below, where base and step decide how many hash records and bits
  // are used.
  if (base < 1 || step < 1 || max_code > 4096) {
    return absl::InvalidArgumentError("unary Bloom filters need base >= 1, step >= 1 and codes "
                                      "up to 4096");
  }
  // The longest run any code needs, with one hash record per bit. Base 1, step 2 and a largest
  // code of 4 give 9 records; a key with code 3 sets the first 7 of them.
  const uint64_t num_records = base + max_code * step;
  uint64_t set_bits = 0;
  for (const auto& pair : pairs) set_bits += base + pair.second * step;
  // Sixteen bits for each bit to be set keep the array at most one sixteenth full on the first
  // attempt, and each retry doubles it.
  uint64_t num_bits = std::max<uint64_t>(64, 16 * set_bits);
  for (int attempt = 0; attempt < options.max_attempts; ++attempt, num_bits *= 2) {
    TableImage table;
    table.table_type = 2;
    // In a unary table the two rate fields carry the base and the step.
    table.false_positive_rate = static_cast<int32_t>(base);
    table.misassignment_rate = static_cast<int32_t>(step);
    table.num_keys = pairs.size();
    table.max_code = max_code;
    table.array = ArrayImage::Zeros(3, num_bits, 1);
    for (uint64_t r = 0; r < num_records; ++r) table.hashes.push_back(RandomHash(rng, num_bits));
    for (const auto& [key, code] : pairs) {
      for (uint64_t r = 0; r < uint64_t(base + code * step); ++r) {
        table.array.SetBit(table.hashes[r](key));
      }
    }
    // Other keys' bits may extend a key's run past its code: check each.
    bool exact = true;
    for (const auto& [key, code] : pairs) {
      int64_t count = 0;
      while (count < static_cast<int64_t>(num_records) &&
             table.array.GetBit(table.hashes[count](key))) {
        ++count;
      }
      // The division forgives a partial step. With base 1 and step 2, code 1 sets 3 bits; one
      // stray hit makes 4 and still gives 1, but two make 5 and give 2, which rejects the draw.
      // The count is at least base, as the key's own bits are set.
      if (static_cast<uint64_t>((count - base) / step) != code) {
        exact = false;
        break;
      }
    }
    if (exact) return table;
  }
  return absl::ResourceExhaustedError(
      absl::StrCat("no exact unary Bloom filter for ", pairs.size(), " keys"));
}

}  // namespace

int ImplementationOf(TableKind kind) {
  switch (kind) {
    case TableKind::kUnaryBloom:
      return nlp::ApproxParams::UnaryBloomFilter;
    case TableKind::kTestTable:
      return nlp::ApproxParams::TestTable;
    // All four Bloomier kinds share one implementation value; the table's subtype tells them
    // apart.
    default:
      return nlp::ApproxParams::BloomierFilter;
  }
}

absl::StatusOr<TableImage> BuildTable(const Pairs& pairs, uint64_t max_code,
                                      const TableOptions& options, std::mt19937_64* rng) {
  Pairs sorted = pairs;
  // Sorting brings equal keys together for the check below and makes the result independent of the
  // order in which the caller listed the pairs.
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0 && sorted[i].first == sorted[i - 1].first) {
      return absl::InvalidArgumentError(absl::StrCat("key ", sorted[i].first, " stored twice"));
    }
    // The Bloomier entry width and the number of unary records are both derived from max_code, so
    // a larger code would not fit either.
    if (sorted[i].second > max_code) {
      return absl::InvalidArgumentError(
          absl::StrCat("code ", sorted[i].second, " above the largest code ", max_code));
    }
  }
  switch (options.kind) {
    case TableKind::kTestTable: {
      TableImage table;
      table.table_type = 4;
      table.num_keys = sorted.size();
      table.max_code = max_code;
      // Moved last, because the key count above is read from the same vector. No random numbers
      // are drawn for this kind.
      table.pairs = std::move(sorted);
      return table;
    }
    case TableKind::kUnaryBloom:
      return BuildUnary(sorted, max_code, options, rng);
    default:
      return BuildBloomier(sorted, max_code, options, rng);
  }
}

}  // namespace lm_image
}  // namespace tools
