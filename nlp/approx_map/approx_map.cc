/*
 * Builds a string map from its stored form and answers lookups. The factory checks the file code,
 * loads and validates the parameters, then lets Load read the value table, the table set and the
 * seed in stored order. A lookup hashes the key with that seed, picks one table by the low bits,
 * gets a code from it and turns the code into a value.
 */
#include "nlp/approx_map/approx_map.h"

#include <glog/logging.h>

#include "util/hash/hash.h"

namespace nlp {

uint64_t StringApproxMapHash::operator()(absl::string_view key, uint64_t seed) const {
  return ZARVOx_Hash64StringWithSeed(key.data(), key.size(), seed);
}

std::unique_ptr<ApproxMap> ApproxMap::GetApproxMap(const void* input, uint64_t size,
                                                   uint64_t* bytes_loaded, int padding_factor) {
  CHECK(padding_factor > 0);
  CHECK(input != nullptr);
  CHECK(bytes_loaded != nullptr);
  approx_map::MemReader reader(input, size);
  std::unique_ptr<ApproxMap> map = GetApproxMap(&reader, padding_factor);
  *bytes_loaded = reader.GetNumLoadedBytes();
  return map;
}

std::unique_ptr<ApproxMap> ApproxMap::GetApproxMap(approx_map::InputReader* reader,
                                                   int padding_factor) {
  CHECK(reader != nullptr);
  if (!IsApproxContainerFile(reader, padding_factor)) {
    LOG(WARNING) << "File not recognized as ApproxContainer.";
    return nullptr;
  }
  ApproxParams params;
  if (!LoadApproxParams(reader, padding_factor, &params)) {
    LOG(WARNING) << "Failed to load ApproxParams.";
    return nullptr;
  }
  if (!ValidateApproxParams(params)) {
    LOG(WARNING) << "Invalid ApproxParams.";
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not reach it.
  std::unique_ptr<ApproxMap> map(new ApproxMap(params));
  if (!map->Load(reader, padding_factor)) {
    LOG(WARNING) << "Could not load ApproxMap data.";
    return nullptr;
  }
  return map;
}

// The order of the reads is the file format. After a false return the map may be half filled and
// must not be queried; the factory drops it.
bool ApproxMap::Load(approx_map::InputReader* reader, int padding_factor) {
  CHECK(reader != nullptr);
  value_table_ = ValueTable<int64_t>::LoadValueTable(reader, padding_factor);
  if (value_table_ == nullptr) {
    LOG(WARNING) << "ValueTable not initialized.";
    return false;
  }
  tables_ = ApproxBuilderUtilLoader::LoadTables(reader, padding_factor, &table_mask_);
  if (tables_ == nullptr) {
    LOG(WARNING) << "Failed to load set of ApproxTables.";
    return false;
  }
  if (!approx_map::ReadField(reader, &seed_)) {
    LOG(WARNING) << "Could not load seed.";
    return false;
  }
  return approx_map::SkipPadding(reader, 8, padding_factor);
}

bool ApproxMap::GetValue(absl::string_view key, int64_t* value) const {
  return Query(StringApproxMapHash()(key, seed_), value);
}

bool ApproxMap::Query(uint64_t hash, int64_t* value) const {
  uint64_t code = ~uint64_t{0};
  // The mask is the table count less one, so the index stays inside the set. With 4 tables the
  // mask is 3, and hash 13 goes to table 13 & 3 = 1.
  if (!(*tables_)[hash & table_mask_]->Query(hash, &code)) return false;
  return value_table_->CodeToValue(code, value);
}

}  // namespace nlp
