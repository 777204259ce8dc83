/*
 * Loads the tables that turn a 64-bit key hash into a code, and answers queries on them.
 * LoadTables reads a set of records; for each one LoadApproxTable creates the class named by the
 * stored type and subtype, and that class reads its own header, array and hash functions. Bloomier
 * filters combine a fingerprint with three array cells, the unary filter counts set bits, and the
 * test table keeps exact pairs. Ranges are compared with the array size during loading, since the
 * queries index the array without a check of their own.
 */
#include "nlp/approx_map/approx_table.h"

#include <glog/logging.h>

#include <algorithm>

namespace nlp {

namespace {

using approx_map::InputReader;
using approx_map::ReadField;
using approx_map::SkipPadding;

// The smallest stored table record: its index, type, subtype and header.
constexpr uint64_t kMinTableRecordBytes = 4 + 8 + 28;

}  // namespace

// The three fields are padded as one block, which for 64-bit values is 24 bytes.
template <typename T>
bool UniversalHash<T>::Load(InputReader* reader, int padding_factor) {
  CHECK(reader != nullptr);
  return ReadField(reader, &multiplier) && ReadField(reader, &offset) &&
         ReadField(reader, &range) && SkipPadding(reader, 3 * sizeof(T), padding_factor);
}

// The template's body is in this source file, so the type used elsewhere has to be instantiated
// here to link.
template struct UniversalHash<uint64_t>;

// ------------------------------------------------------------------ loading

bool ApproxTable::LoadHeader(InputReader* reader, int padding_factor) {
  CHECK(reader != nullptr);
  if (!ReadField(reader, &false_positive_rate_)) {
    LOG(WARNING) << "Failed to read false_positive_rate.";
    return false;
  }
  if (!ReadField(reader, &false_negative_rate_)) {
    LOG(WARNING) << "Failed to read false_negative_rate.";
    return false;
  }
  if (!ReadField(reader, &misassignment_rate_)) {
    LOG(WARNING) << "Failed to read misassignment_rate.";
    return false;
  }
  if (!ReadField(reader, &num_keys_)) {
    LOG(WARNING) << "Failed to read num_keys.";
    return false;
  }
  if (!ReadField(reader, &max_code_)) {
    LOG(WARNING) << "Failed to read max_code.";
    return false;
  }
  // The five fields take 28 bytes together and are padded as a whole: with a factor of 8, 4 bytes
  // are skipped.
  return SkipPadding(reader, 28, padding_factor);
}

bool ApproxTable::LoadApproxArray(InputReader* reader, int padding_factor) {
  // The nlp:: prefix is needed because the member function of the same name hides the free
  // function.
  array_ = nlp::LoadApproxArray(reader, padding_factor);
  if (array_ == nullptr) {
    LOG(WARNING) << "Failed to load ApproxArray..";
    return false;
  }
  return true;
}

bool ApproxTable::LoadHashFuncs(InputReader* reader, int padding_factor) {
  CHECK(reader != nullptr);
  uint32_t num_hash_functions = 0;
  if (!ReadField(reader, &num_hash_functions)) {
    LOG(WARNING) << "Failed to read num_hash_functions.";
    return false;
  }
  // The count is padded by itself, before the first hash record.
  if (!SkipPadding(reader, 4, padding_factor)) return false;
  // Each record takes 24 bytes: never allocate more than the data can hold.
  if (num_hash_functions > reader->GetNumAvailableBytes() / 24) {
    LOG(WARNING) << "Too many hash functions for the data: " << num_hash_functions;
    return false;
  }
  // Replaces whatever hash functions were held before, so the vector's size equals the stored
  // count.
  hashes_.assign(num_hash_functions, UniversalHash<uint64_t>());
  for (uint32_t i = 0; i < num_hash_functions; ++i) {
    if (!hashes_[i].Load(reader, padding_factor)) {
      LOG(WARNING) << "Failed to initialzied hashes[" << i << "]";
      return false;
    }
  }
  return true;
}

std::unique_ptr<ApproxTable> ApproxTable::LoadApproxTable(InputReader* reader,
                                                          int padding_factor) {
  CHECK(reader != nullptr);
  uint32_t table_type = 0;
  uint32_t subtype = 0;
  if (!ReadField(reader, &table_type)) {
    LOG(WARNING) << "Failed to read table_type.";
    return nullptr;
  }
  if (!ReadField(reader, &subtype)) {
    LOG(WARNING) << "Failed to read subtype.";
    return nullptr;
  }
  // Type and subtype form one 8-byte block. The subtype is read for each table type, though only
  // Bloomier filters use it.
  if (!SkipPadding(reader, 8, padding_factor)) return nullptr;
  std::unique_ptr<ApproxTable> table;
  switch (table_type) {
    case kTestTable:
      table = std::make_unique<TestTable>();
      break;
    case kUnaryBloomFilter:
      table = std::make_unique<UnaryBloomFilter>();
      break;
    case kBloomierFilter:
      table = BloomierFilter::GetBloomierFilter(subtype);
      if (table == nullptr) {
        LOG(WARNING) << "Unrecognized Subtype of BloomierFilter.";
        LOG(WARNING) << "Failed to initialize ApproxTable.";
        return nullptr;
      }
      break;
    default:
      LOG(WARNING) << "Unknown ApproxTable implementation: " << table_type;
      return nullptr;
  }
  // The object starts empty and fills itself from the reader, which now stands at the table
  // header. On failure the half-filled table is destroyed on return.
  if (!table->Load(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load data into ApproxTable.";
    return nullptr;
  }
  return table;
}

// Returns null for a subtype outside 1 to 4, and the caller logs it. The numbers are stored in
// files, so changing one would make existing data load as another class.
std::unique_ptr<BloomierFilter> BloomierFilter::GetBloomierFilter(uint32_t subtype) {
  switch (subtype) {
    case 1:
      return std::make_unique<BloomierFilter>();
    case 2:
      return std::make_unique<FastBloomierFilter>();
    case 3:
      return std::make_unique<FastOneHashBloomierFilter>();
    case 4:
      return std::make_unique<FastOneHashUseHighBitsBloomierFilter>();
    default:
      return nullptr;
  }
}

bool BloomierFilter::Load(InputReader* reader, int padding_factor) {
  CHECK(reader != nullptr);
  if (!LoadHeader(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load header.";
    return false;
  }
  if (!LoadApproxArray(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load ApproxArray.";
    return false;
  }
  if (!LoadHashFuncs(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load hash functions.";
    return false;
  }
  if (!fingerprint_hash_.Load(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load fingerprint parameters.";
    return false;
  }
  if (!ReadField(reader, &fingerprint_mask_)) {
    LOG(WARNING) << "Failed to read fingerprint_mask";
    return false;
  }
  if (!SkipPadding(reader, 8, padding_factor)) return false;
  // Comes last because it needs both the array and the hash functions. FastOneHashBloomierFilter
  // has its own version, as it derives its positions in another way.
  return CheckHashRanges();
}

// Query reads one cell for each of the first three hashes, so each range must fit the array. A
// range equal to the number of entries is the largest accepted: with 100 entries, range 100 passes
// and 101 fails.
bool BloomierFilter::CheckHashRanges() const {
  if (hashes_.size() < 3) {
    LOG(WARNING) << "BloomierFilter needs 3 hash functions, has " << hashes_.size();
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (hashes_[i].range == 0 || hashes_[i].range > array_->addresses()) {
      LOG(WARNING) << "Hash range " << hashes_[i].range << " does not fit the ApproxArray of "
                   << array_->addresses() << " entries.";
      return false;
    }
  }
  return true;
}

bool FastBloomierFilter::Load(InputReader* reader, int padding_factor) {
  if (!BloomierFilter::Load(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load BloomierFilter.";
    return false;
  }
  // A borrowed pointer: array_ keeps the ownership and must not be replaced while this filter is
  // in use.
  fast_array_ = array_.get();
  if (fast_array_ == nullptr) {
    LOG(WARNING) << "Failed to cast to FastApproxVarWidthArray.";
    return false;
  }
  // Has to follow the base class load, which fills hashes_. The size test is there because the
  // one-hash variant may store fewer than three functions.
  for (size_t i = 0; i < 3 && i < hashes_.size(); ++i) prepared_[i] = PreparedHash(hashes_[i]);
  prepared_fingerprint_ = PreparedHash(fingerprint_hash_);
  return true;
}

bool FastOneHashBloomierFilter::CheckHashRanges() const {
  if (hashes_.empty()) {
    LOG(WARNING) << "BloomierFilter needs a hash function.";
    return false;
  }
  // h = (g >> 32) mod range is below 2^32; the other two positions add up
  // to 65535 to it, modulo 2^32.
  const uint64_t range = hashes_[0].range;
  // A range of 0 means that Query skips the modulo, so h can be any 32-bit number.
  const uint64_t max_h = range == 0 ? 0xFFFFFFFFu : std::min<uint64_t>(range - 1, 0xFFFFFFFFu);
  // With range 1000, h is at most 999 and the highest position 999 + 65535 = 66534, so the array
  // needs at least 66535 entries. The cap is there because Query adds in 32 bits: a sum past the
  // limit wraps to a small position.
  const uint64_t max_position = std::min<uint64_t>(max_h + 0xFFFF, 0xFFFFFFFFu);
  if (max_position >= array_->addresses()) {
    LOG(WARNING) << "Hash range " << range << " does not fit the ApproxArray of "
                 << array_->addresses() << " entries.";
    return false;
  }
  return true;
}

bool FastOneHashUseHighBitsBloomierFilter::Load(InputReader* reader, int padding_factor) {
  if (!FastBloomierFilter::Load(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load base class data.";
    return false;
  }
  // This field is stored after all the data of the base classes, so it can only be read once their
  // load has succeeded.
  if (!ReadField(reader, &max_table_index_bits_)) {
    LOG(WARNING) << "Failed to read max_table_index_bits_ from file.";
    return false;
  }
  return SkipPadding(reader, 4, padding_factor);
}

bool TestTable::Load(InputReader* reader, int padding_factor) {
  CHECK(reader != nullptr);
  table_.clear();
  if (!LoadHeader(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load header.";
    return false;
  }
  // The map grows entry by entry instead of being sized from num_keys_, so a count larger than the
  // data just ends at the first failed read.
  for (uint64_t i = 0; i < num_keys_; ++i) {
    uint64_t key = 0;
    uint64_t code = 0;
    if (!ReadField(reader, &key)) {
      LOG(WARNING) << "Failed to read key.";
      return false;
    }
    if (!ReadField(reader, &code)) {
      LOG(WARNING) << "Failed to read code.";
      return false;
    }
    table_[key] = code;  // a repeated key keeps its last code
  }
  // Each entry is two 64-bit numbers, and the padding follows the whole list, not the single
  // entries.
  return SkipPadding(reader, 16 * num_keys_, padding_factor);
}

bool UnaryBloomFilter::Load(InputReader* reader, int padding_factor) {
  CHECK(reader != nullptr);
  if (!LoadHeader(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load header.";
    return false;
  }
  if (!LoadApproxArray(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load ApproxArray.";
    return false;
  }
  if (!LoadHashFuncs(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load hash functions.";
    return false;
  }
  bits_ = array_.get();
  if (bits_ == nullptr) {
    LOG(WARNING) << "ApproxArray was not initialized.";
    return false;
  }
  // Ranges here count bits, not cells, because Query looks up single bits. An array of 10 cells
  // allows ranges up to 640.
  const uint64_t num_bits = 64 * bits_->cells();
  for (const UniversalHash<uint64_t>& hash : hashes_) {
    if (hash.range == 0 || hash.range > num_bits) {
      LOG(WARNING) << "Hash range " << hash.range << " does not fit the bit array of "
                   << num_bits << " bits.";
      return false;
    }
  }
  return true;
}

// Each record carries its own index, so the tables may be stored in any order. The mask is written
// before the tables are read, so it means something only when the result is not null.
std::unique_ptr<ApproxTableSet> ApproxBuilderUtilLoader::LoadTables(InputReader* reader,
                                                                    int padding_factor,
                                                                    uint32_t* mask) {
  CHECK(reader != nullptr);
  uint32_t num_tables = 0;
  if (!ReadField(reader, &num_tables) || !SkipPadding(reader, 4, padding_factor)) {
    LOG(WARNING) << "Could not read num_tables.";
    return nullptr;
  }
  if (num_tables == 0) {
    LOG(WARNING) << "No ApproxTables in ApproxMap.";
    return nullptr;
  }
  // The set is allocated in full before any record is read, so the count is first held against the
  // data left. A record takes at least 40 bytes: 400 remaining bytes allow 10 tables.
  if (num_tables > reader->GetNumAvailableBytes() / kMinTableRecordBytes) {
    LOG(WARNING) << "Too many ApproxTables for the data: " << num_tables;
    return nullptr;
  }
  *mask = num_tables - 1;
  auto tables = std::make_unique<ApproxTableSet>(num_tables);
  for (uint32_t n = 0; n < num_tables; ++n) {
    uint32_t index = 0;
    if (!ReadField(reader, &index)) {
      LOG(WARNING) << "Failed to read ApproxTable index.";
      return nullptr;
    }
    if (!SkipPadding(reader, 4, padding_factor)) {
      LOG(WARNING) << "Failed to skip padding after ApproxTable index.";
      return nullptr;
    }
    // Refusing an index that is too large or already taken also ensures that no slot stays empty:
    // as many records as slots, all with different indexes, fill the set.
    if (index >= num_tables || (*tables)[index] != nullptr) {
      LOG(WARNING) << "Error with ApproxTable index.";
      return nullptr;
    }
    (*tables)[index] = ApproxTable::LoadApproxTable(reader, padding_factor);
    if ((*tables)[index] == nullptr) {
      LOG(WARNING) << "Failed to initialize ApproxTable " << index;
      return nullptr;
    }
  }
  return tables;
}

// ------------------------------------------------------------------ queries

namespace {

// XORs the fingerprint with the three cells, which cancels them out for a stored key and leaves
// its code. With fingerprint 0x5A, cells 0x13, 0x40 and 0x0A, and mask 0xFF, the code is 3. An
// absent key leaves an arbitrary number, which counts as a hit only if it is at most max_code. The
// output is written even when the answer is false.
inline bool BloomierCode(uint64_t fingerprint, uint64_t c0, uint64_t c1, uint64_t c2,
                         uint64_t fingerprint_mask, uint64_t max_code, uint64_t* code) {
  *code = (fingerprint ^ c0 ^ c1 ^ c2) & fingerprint_mask;
  return *code <= max_code;
}

}  // namespace

bool BloomierFilter::Query(uint64_t key, uint64_t* code) const {
  const VarWidthArray& a = *array_;
  return BloomierCode(fingerprint_hash_(key), a.Get(hashes_[0](key)), a.Get(hashes_[1](key)),
                      a.Get(hashes_[2](key)), fingerprint_mask_, max_code_, code);
}

// The same formula as in the base class, but with the prepared hashes and the borrowed array
// pointer that Load set up.
bool FastBloomierFilter::Query(uint64_t key, uint64_t* code) const {
  const VarWidthArray& a = *fast_array_;
  return BloomierCode(prepared_fingerprint_(key), a.Get(prepared_[0](key)),
                      a.Get(prepared_[1](key)), a.Get(prepared_[2](key)), fingerprint_mask_,
                      max_code_, code);
}

bool FastOneHashBloomierFilter::Query(uint64_t key, uint64_t* code) const {
  const UniversalHash<uint64_t>& hash = hashes_[0];
  // One multiplication, modulo 2^64, supplies all three positions: the high half gives h, and the
  // two low 16-bit parts give the distances of the others from it.
  const uint64_t g = hash.multiplier * key + hash.offset;
  const uint64_t high = g >> 32;
  const uint32_t h = static_cast<uint32_t>(hash.range == 0 ? high : high % hash.range);
  // For g = 0x0000000700020005 and range 5, the high half is 7, so h = 2 and the positions are 2,
  // 2 + 2 = 4 and 2 + 5 = 7.
  const uint32_t i0 = h;
  const uint32_t i1 = h + static_cast<uint32_t>((g >> 16) & 0xFFFF);
  const uint32_t i2 = h + static_cast<uint32_t>(g & 0xFFFF);
  const VarWidthArray& a = *fast_array_;
  return BloomierCode(Fingerprint(key), a.Get(i0), a.Get(i1), a.Get(i2), fingerprint_mask_,
                      max_code_, code);
}

// An exact lookup, so an unknown hash is never taken for a stored one, and the code is left alone
// on a miss.
bool TestTable::Query(uint64_t key, uint64_t* code) const {
  const auto it = table_.find(key);
  if (it == table_.end()) return false;
  *code = it->second;
  return true;
}

bool UnaryBloomFilter::Query(uint64_t key, uint64_t* code) const {
  if (bits_ == nullptr) {
    LOG(WARNING) << "Bloom filter was not initialized.";
    return false;
  }
  int64_t count = 0;
  for (const UniversalHash<uint64_t>& hash : hashes_) {
    // Only the unbroken run of set bits from the first hash on counts, so the order of the hash
    // functions is part of the data.
    if (!bits_->GetBit(hash(key))) break;
    ++count;
  }
  // This table uses the two rate fields as whole numbers: the run length needed for a hit, and the
  // run length per code. With base 4 and step 3, a run of 10 gives code (10 - 4) / 3 = 2, while a
  // run of 3 means absent.
  const int64_t base = false_positive_rate_;
  const int64_t step = misassignment_rate_;
  if (count < base) return false;
  // Signed division rounding toward zero; a step of 0 gives code 0.
  *code = static_cast<uint64_t>(step == 0 ? 0 : (count - base) / step);
  return true;
}

}  // namespace nlp
