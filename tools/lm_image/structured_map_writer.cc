/*
 * Builds a structured map in memory and then writes it out. BuildStructuredMap checks the input,
 * groups the keys by length as hashes, turns values into codes and builds the tables of each
 * length; WriteStructuredMap emits the result in the order the sets were built. One generator,
 * seeded from the input, serves all tables, so equal input gives equal hash parameters.
 */
#include "tools/lm_image/structured_map_writer.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "absl/strings/str_cat.h"
#include "nlp/approx_map/structured_map.h"

namespace tools {
namespace lm_image {

// Folds the words into one hash, feeding each step the position and the hash so far. The direction
// only decides which word At yields for step j. An empty key hashes to 0, but BuildStructuredMap
// refuses empty keys before calling this.
uint64_t KeyHash(const std::vector<uint32_t>& ids, int direction, uint64_t seed) {
  const nlp::IterHashFunc hash(seed);
  const int n = static_cast<int>(ids.size());
  uint64_t h = 0;
  for (int j = 0; j < n; ++j) {
    const uint32_t word = direction == nlp::StructuredParams::Forward
                              ? nlp::ForwardIter::At(ids.data(), n, j)
                              : nlp::ReverseIter::At(ids.data(), n, j);
    h = hash(word, j, h);
  }
  return h;
}

namespace {

ValueTableImage MakeValueTable(const StructuredMapInput& input,
                               const std::set<uint64_t>& values) {
  // An implicit table is described by its range alone, so the collected values are not used;
  // whether they lie in that range is checked later, when codes are looked up.
  if (input.implicit_values) {
    return ValueTableImage::Implicit(input.implicit_min, input.implicit_count);
  }
  return ValueTableImage::Explicit(std::vector<uint64_t>(values.begin(), values.end()));
}

}  // namespace

absl::StatusOr<StructuredMapImage> BuildStructuredMap(const StructuredMapInput& input) {
  if (input.max_key_len < 1 || input.max_key_len > nlp::kMaxStructuredKeyLength) {
    return absl::InvalidArgumentError(
        absl::StrCat("keys of up to ", input.max_key_len, " words; 1 to 32 are possible"));
  }
  // Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, while 6 & 5 is 4.
  // The hash mask used below depends on this.
  if (input.tables_per_set == 0 || (input.tables_per_set & (input.tables_per_set - 1)) != 0) {
    return absl::InvalidArgumentError("tables per set must be a power of two");
  }
  if (input.entries.empty()) return absl::InvalidArgumentError("a map needs at least one key");
  if (input.implicit_values && input.implicit_count == 0) {
    return absl::InvalidArgumentError("an implicit value table needs at least one value");
  }

  // Per length: hash -> value; and the values per length.
  std::map<int, std::vector<std::pair<uint64_t, uint64_t>>> by_length;
  std::map<int, std::set<uint64_t>> values_by_length;
  std::set<uint64_t> all_values;
  for (const auto& [ids, value] : input.entries) {
    const int length = static_cast<int>(ids.size());
    if (length < 1 || length > input.max_key_len) {
      return absl::InvalidArgumentError(
          absl::StrCat("a key of ", length, " words in a map of up to ", input.max_key_len));
    }
    // Only the hash is kept from here on. Two keys of one length with equal hashes, repeated keys
    // included, land in the same table and make BuildTable fail; equal hashes at different lengths
    // do not meet.
    by_length[length].emplace_back(KeyHash(ids, input.direction, input.seed), value);
    values_by_length[length].insert(value);
    all_values.insert(value);
  }

  StructuredMapImage map;
  map.params.set_max_key_len(input.max_key_len);
  map.params.set_direction(input.direction);
  map.params.set_constraint(input.constraint);
  // Parameters are added for every length up to the maximum, including lengths without keys, so
  // that entry length - 1 belongs to that length.
  for (int length = 1; length <= input.max_key_len; ++length) {
    nlp::ApproxParams* params = map.params.add_approx_params();
    params->set_implementation(ImplementationOf(input.table.kind));
    params->set_false_positive_rate(input.table.error_bits);
  }
  map.seed = input.seed;
  // Without sharing, only lengths that have keys get a table, which is why this counts by_length
  // and not max_key_len.
  map.num_value_tables =
      input.shared_value_table ? 1 : static_cast<uint32_t>(by_length.size());

  const ValueTableImage shared = MakeValueTable(input, all_values);
  TableOptions table_options = input.table;
  // Ends as log2 of the tables per set: 1 table gives 0 bits, 8 tables give 3.
  int index_bits = 0;
  while ((uint32_t{1} << index_bits) < input.tables_per_set) ++index_bits;
  table_options.max_table_index_bits = index_bits;
  std::mt19937_64 rng(input.random_seed);
  // The ordered map yields lengths in increasing order and skips those without keys, so sets may
  // have gaps in their indexes. Keys of 1 and 3 words give sets 0 and 2.
  for (const auto& [length, pairs] : by_length) {
    StructuredMapImage::Set set;
    set.index = length - 1;
    const ValueTableImage& values =
        input.shared_value_table ? shared : MakeValueTable(input, values_by_length[length]);
    // A shared table is carried by the first set only; later sets use its codes but write no table
    // of their own.
    set.has_value_table = !input.shared_value_table || map.sets.empty();
    set.value_table = values;

    std::vector<std::vector<std::pair<uint64_t, uint64_t>>> per_table(input.tables_per_set);
    for (const auto& [hash, value] : pairs) {
      uint64_t code;
      if (!values.Code(value, &code)) {
        return absl::InvalidArgumentError(
            absl::StrCat("value ", value, " is outside the implicit value table"));
      }
      per_table[hash & (input.tables_per_set - 1)].emplace_back(hash, code);
    }
    // A table that received no keys is still built, so each index from 0 to tables_per_set - 1 is
    // present in the set.
    for (uint32_t t = 0; t < input.tables_per_set; ++t) {
      absl::StatusOr<TableImage> table =
          BuildTable(per_table[t], values.max_code(), table_options, &rng);
      if (!table.ok()) {
        // The status code is kept, so a caller can still tell refused input from exhausted
        // attempts; only the message gains the key length.
        return absl::Status(table.status().code(),
                            absl::StrCat("keys of ", length, " words: ", table.status().message()));
      }
      set.tables.tables.emplace_back(t, *std::move(table));
    }
    map.sets.push_back(std::move(set));
  }
  return map;
}

void WriteStructuredMap(const StructuredMapImage& map, ApproxWriter* out) {
  WriteContainerHeader(map.params.SerializePartialAsString(), out);
  out->Put<uint32_t>(static_cast<uint32_t>(map.sets.size()));
  out->Put<uint32_t>(map.num_value_tables);
  out->Pad();
  for (const StructuredMapImage::Set& set : map.sets) {
    // The index is stored because a set's place in the sequence does not reveal its key length
    // when some lengths have no keys.
    out->Put<uint32_t>(set.index);
    out->Pad();
    if (set.has_value_table) WriteValueTable(set.value_table, out);
    WriteTableSet(set.tables, out);
  }
  out->Put<uint64_t>(map.seed);
  out->Pad();
}

}  // namespace lm_image
}  // namespace tools
