/*
 * Serializes string-to-integer pairs as one approximate map. The distinct values are sorted into a
 * value table, each key is hashed and paired with its value's position in that table, and the
 * pairs are spread over the tables of a single set. Nothing is written until every table has been
 * built, so a failure returns a status and no partial bytes.
 */
#include "tools/lm_image/string_map_writer.h"

#include <algorithm>
#include <random>
#include <set>

#include "absl/strings/str_cat.h"
#include "nlp/approx_map/approx_map.h"
#include "nlp/approx_map/approx_params.pb.h"
#include "tools/lm_image/approx_writer.h"

namespace tools {
namespace lm_image {

absl::StatusOr<std::string> WriteStringApproxMap(
    const std::vector<std::pair<std::string, int64_t>>& entries, const StringMapOptions& options) {
  if (entries.empty()) return absl::InvalidArgumentError("a map needs at least one key");
  if (options.tables_per_set == 0 ||
      (options.tables_per_set & (options.tables_per_set - 1)) != 0) {
    return absl::InvalidArgumentError("tables per set must be a power of two");
  }
  // Signed values, stored in increasing signed order.
  std::set<int64_t> distinct;
  for (const auto& entry : entries) distinct.insert(entry.second);
  std::vector<int64_t> values(distinct.begin(), distinct.end());
  // Negative values become their 64-bit two's complement only after sorting, so the table keeps
  // signed order: -2 stays before 5 although its raw form is larger.
  std::vector<uint64_t> raw(values.begin(), values.end());

  const nlp::StringApproxMapHash hash;
  std::vector<std::vector<std::pair<uint64_t, uint64_t>>> per_table(options.tables_per_set);
  for (const auto& [key, value] : entries) {
    const uint64_t h = hash(key, options.hash_seed);
    // A code is the value's index among the sorted distinct values. For values 5, -2, 5 the table
    // is [-2, 5] and the codes are 1, 0, 1.
    const uint64_t code = std::lower_bound(values.begin(), values.end(), value) - values.begin();
    // The mask picks a table from the low hash bits, which works only because the count is a power
    // of two.
    per_table[h & (options.tables_per_set - 1)].emplace_back(h, code);
  }
  TableSetImage set;
  std::mt19937_64 rng(options.random_seed);
  for (uint32_t t = 0; t < options.tables_per_set; ++t) {
    // Entries are not empty, so the subtraction cannot wrap. All tables draw from the same
    // generator, so their order affects the bytes produced.
    absl::StatusOr<TableImage> table = BuildTable(per_table[t], values.size() - 1, options.table, &rng);
    if (!table.ok()) return table.status();
    set.tables.emplace_back(t, *std::move(table));
  }

  nlp::ApproxParams params;
  params.set_implementation(ImplementationOf(options.table.kind));
  params.set_false_positive_rate(options.table.error_bits);
  ApproxWriter out(options.padding_factor, options.base_address_mod8);
  WriteContainerHeader(params.SerializeAsString(), &out);
  WriteValueTable(ValueTableImage::Explicit(std::move(raw)), &out);
  WriteTableSet(set, &out);
  out.Put<uint64_t>(options.hash_seed);
  out.Pad();
  return out.Release();
}

}  // namespace lm_image
}  // namespace tools
