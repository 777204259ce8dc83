/*
 * Loads a structured map from a reader and answers queries over word ids. GetStructuredMap checks
 * the container code and parameters, picks the map class and calls Load, which fills per-length
 * vectors of table sets, masks and value tables, indexed by key length minus one. A query folds
 * the words into a running hash, probes the set of that length for a code and lets the value table
 * of the same length turn the code into a value. The seed must be read before InitImpl runs,
 * because the hash function is built from it.
 */
#include "nlp/approx_map/structured_map.h"

#include <glog/logging.h>

#include <algorithm>

namespace nlp {

using approx_map::InputReader;
using approx_map::ReadField;
using approx_map::SkipPadding;

StructuredMap::StructuredMap(const StructuredParams& params)
    : params_(params), max_key_len_(params.max_key_len()) {}

StructuredMap::~StructuredMap() = default;

// Each step reads from where the previous one stopped, so their order must match the stored
// layout. When Load fails, the partly filled map is destroyed on return.
std::unique_ptr<StructuredMap> StructuredMap::GetStructuredMap(InputReader* reader,
                                                               int padding_factor, int constraint,
                                                               bool override_constraint) {
  CHECK(reader != nullptr);
  if (!IsApproxContainerFile(reader, padding_factor)) {
    LOG(WARNING) << "This is not an ApproxContainer file.";
    return nullptr;
  }
  StructuredParams params;
  if (!LoadStructuredParams(reader, padding_factor, &params)) {
    LOG(WARNING) << "Failed to load the StructuredParams.";
    return nullptr;
  }
  if (!ValidateStructuredParams(params)) {
    LOG(WARNING) << "Invalid StructuredParams.";
    return nullptr;
  }
  // The override must come before the selection, which accepts no constraint but Affix.
  if (override_constraint) params.set_constraint(constraint);
  std::unique_ptr<StructuredMap> map = SelectStructuredMapFromParam(params);
  if (map == nullptr) {
    LOG(WARNING) << "Failed to initialize StructuredMap.";
    return nullptr;
  }
  if (!map->Load(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load data into StructuredMap.";
    return nullptr;
  }
  return map;
}

std::unique_ptr<StructuredMap> StructuredMap::SelectStructuredMapFromParam(
    const StructuredParams& params) {
  if (params.constraint() != StructuredParams::Affix) {
    LOG(WARNING) << "Unsupported constraint: " << params.constraint();
    return nullptr;
  }
  switch (params.direction()) {
    case StructuredParams::Forward:
      return std::make_unique<PrefixMap>(params);
    case StructuredParams::Reverse:
      return std::make_unique<SuffixMap>(params);
    default:
      LOG(WARNING) << "Unrecognized direction.";
      return nullptr;
  }
}

bool StructuredMap::Load(InputReader* reader, int padding_factor) {
  CHECK(reader != nullptr);
  uint32_t num_sets = 0;
  uint32_t num_value_tables = 0;
  if (!ReadField(reader, &num_sets)) {
    LOG(WARNING) << "Failed to read num_table_sets.";
    return false;
  }
  if (!ReadField(reader, &num_value_tables)) {
    LOG(WARNING) << "Failed to read num_values_tables.";
    return false;
  }
  if (!SkipPadding(reader, 8, padding_factor)) return false;
  if (num_value_tables > static_cast<uint32_t>(max_key_len_)) {
    LOG(WARNING) << "We can have at most one value table per key length.";
    return false;
  }
  if (num_value_tables < 1) {
    LOG(WARNING) << "We must have at least one value table.";
    return false;
  }
  num_value_tables_ = static_cast<int>(num_value_tables);
  // Either one table is shared or each set brings its own: with 2 sets, counts of 1 and 2 pass and
  // 3 is refused.
  if (num_value_tables != 1 && num_value_tables != num_sets) {
    LOG(WARNING) << "Wrong number of ValueTables: " << num_value_tables;
    return false;
  }

  owned_value_tables_.clear();
  // Lengths that receive no set keep a null entry in table_sets_, which Probe reports as a miss.
  value_tables_.assign(max_key_len_, nullptr);
  table_masks_.assign(max_key_len_, 0);
  table_sets_.clear();
  table_sets_.resize(max_key_len_);
  // num_sets has no upper bound of its own. The index check ends an overlong loop, since after
  // max_key_len_ distinct indexes the next one is either a repeat or out of range.
  for (uint32_t s = 0; s < num_sets; ++s) {
    uint32_t index = 0;
    if (!ReadField(reader, &index)) {
      LOG(WARNING) << "Failed to read set_index.";
      return false;
    }
    if (!SkipPadding(reader, 4, padding_factor)) return false;
    // Each key length has at most one set.
    if (index >= static_cast<uint32_t>(max_key_len_) || table_sets_[index] != nullptr) {
      LOG(WARNING) << "Invalid set index: " << index;
      return false;
    }
    if (num_value_tables_ != 1) {
      owned_value_tables_.push_back(ValueTable<uint64_t>::LoadValueTable(reader, padding_factor));
      value_tables_[index] = owned_value_tables_.back().get();
    } else if (owned_value_tables_.empty()) {
      // The shared table is stored with the first set and fills every slot, so later sets must not
      // carry one.
      owned_value_tables_.push_back(ValueTable<uint64_t>::LoadValueTable(reader, padding_factor));
      std::fill(value_tables_.begin(), value_tables_.end(), owned_value_tables_.back().get());
    }
    if (value_tables_[index] == nullptr) {
      LOG(WARNING) << "Failed to load ValueTable[" << index << "]";
      return false;
    }
    table_sets_[index] =
        ApproxBuilderUtilLoader::LoadTables(reader, padding_factor, &table_masks_[index]);
    if (table_sets_[index] == nullptr) {
      LOG(WARNING) << "Failed to load ApproxTable set " << index;
      return false;
    }
  }
  // With one shared table and zero sets the loop never runs, and this comparison of 0 with 1
  // refuses the map.
  if (owned_value_tables_.size() != static_cast<size_t>(num_value_tables_)) {
    LOG(WARNING) << "Read wrong number of ValueTables";
    return false;
  }
  if (!ReadField(reader, &seed_)) {
    LOG(WARNING) << "Failed to read seed.";
    return false;
  }
  if (!SkipPadding(reader, 8, padding_factor)) return false;
  if (!InitImpl()) {
    LOG(WARNING) << "Failed to initialize implementation.";
    return false;
  }
  return true;
}

// Null sets are skipped because Probe tests for them, but Probe calls through the selected table
// without a test, so no set may contain a null table.
bool StructuredMap::InitImpl() {
  for (const auto& set : table_sets_) {
    if (set == nullptr) continue;
    for (const auto& table : *set) {
      if (table == nullptr) {
        LOG(WARNING) << "Failed to cast table to OneSidedTable.";
        return false;
      }
    }
  }
  return true;
}

bool StructuredIteratorMap::InitImpl() {
  hash_ = IterHashFunc(seed_);
  return StructuredMap::InitImpl();
}

// Looks up one length directly without checking shorter affixes, so the caller must supply the
// hash accumulated over the whole key in the map's word order.
bool StructuredMap::Query(uint64_t hash, int length, uint64_t* value) const {
  if (length < 1 || length > max_key_len_) return false;
  uint64_t code;
  if (!Probe(length - 1, hash, &code)) return false;
  return CodeToValue(length, code, value);
}

// Hashes the first min_length words without probing, then probes each longer affix until one
// misses, keeping the code of the last hit. With min_length 1, a hit at length 2 and a miss at 3,
// it reports 2 and the value for length 2. On a false result matched can still be nonzero, since
// unprobed words count, and it is not written at all when n is out of range.
template <typename Iter>
bool AffixMap<Iter>::GetLongestExtension(const uint32_t* ids, int n, int min_length,
                                         uint64_t* value, int* matched) const {
  if (n < 1 || n > kMaxStructuredKeyLength) return false;
  *matched = 0;
  uint64_t last_code = ~uint64_t{0};
  const int limit = std::min(max_key_len_, n);
  uint64_t hash = 0;
  for (int j = 0; j < limit; ++j) {
    hash = hash_(Iter::At(ids, n, j), j, hash);
    if (j >= min_length) {
      uint64_t code;
      if (!Probe(j, hash, &code)) break;
      last_code = code;
    }
    *matched = j + 1;
  }
  if (*matched <= min_length) return false;
  return CodeToValue(*matched, last_code, value);
}

template <typename Iter>
bool AffixMap<Iter>::GetLongestAffix(const uint32_t* ids, int n, uint64_t* value,
                                     int* matched) const {
  if (std::min(max_key_len_, n) <= 0) return false;
  return GetLongestExtension(ids, n, 0, value, matched);
}

// Every affix up to n must hit, so an absent shorter one ends the query early. Each probe
// overwrites the code, and the one left after the loop belongs to length n.
template <typename Iter>
bool AffixMap<Iter>::GetValue(const uint32_t* ids, int n, uint64_t* value) const {
  if (n < 1 || n > max_key_len_) return false;
  uint64_t hash = 0;
  uint64_t code = ~uint64_t{0};
  for (int j = 0; j < n; ++j) {
    hash = hash_(Iter::At(ids, n, j), j, hash);
    if (!Probe(j, hash, &code)) return false;
  }
  return CodeToValue(n, code, value);
}

// Works like GetValue, but affixes of up to min_length words are taken as present and only hashed.
// min_length must be below n for the full key to be probed.
template <typename Iter>
bool AffixMap<Iter>::GetExtension(const uint32_t* ids, int n, int min_length,
                                  uint64_t* value) const {
  if (n < 1 || n > max_key_len_) return false;
  uint64_t hash = 0;
  uint64_t code = ~uint64_t{0};
  for (int j = 0; j < n; ++j) {
    hash = hash_(Iter::At(ids, n, j), j, hash);
    if (j >= min_length && !Probe(j, hash, &code)) return false;
  }
  return CodeToValue(n, code, value);
}

// values[j] receives the value of the affix of j + 1 words, so the array needs min(max_key_len_,
// n) slots. The walk ends at the first length whose probe or value lookup fails, and slots past
// that one stay untouched.
template <typename Iter>
bool AffixMap<Iter>::GetAllAffixes(const uint32_t* ids, int n, uint64_t* values,
                                   int* matched) const {
  if (n < 1 || n > kMaxStructuredKeyLength) return false;
  *matched = 0;
  const int limit = std::min(max_key_len_, n);
  uint64_t hash = 0;
  for (int j = 0; j < limit; ++j) {
    hash = hash_(Iter::At(ids, n, j), j, hash);
    if (!Query(hash, j + 1, &values[j])) break;
    *matched = j + 1;
  }
  return *matched > 0;
}

// The member templates are defined in this source file, so each word order used elsewhere needs an
// explicit instantiation here.
template class AffixMap<ForwardIter>;
template class AffixMap<ReverseIter>;

}  // namespace nlp
