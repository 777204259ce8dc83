/*
 * Loads a quantized n-gram model from a memory image and looks up scores for sequences of word
 * ids. The constructor runs Load, which reads the header, the metadata and the map in image order,
 * and then CheckQuantizers, which builds one quantizer per order and tests the stored codes
 * against it. Refusals go through Fail, which drops the map, so later lookups on a refused model
 * return false.
 */
#include "nlp/prodlm/offline_lm_approx_map.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>

#include "absl/strings/str_cat.h"
#include "nlp/approx_map/approx_params.pb.h"
#include "nlp/approx_map/value_table.h"
#include "nlp/common/word_id_map.h"

namespace {

using nlp::approx_map::InputReader;

// Whether every value of `table` keeps its low 32 bits at or below `max`.
bool LowWordsAtMost(const nlp::ValueTable<uint64_t>& table, uint32_t max) {
  if (const auto* e = dynamic_cast<const nlp::ExplicitValueTable<uint64_t>*>(&table)) {
    return std::all_of(e->values().begin(), e->values().end(),
                       [max](uint64_t v) { return static_cast<uint32_t>(v) <= max; });
  }
  // A table that is not explicit is taken to be implicit; another kind would make this reference
  // cast fail.
  const auto& i = dynamic_cast<const nlp::ImplicitValueTable<uint64_t>&>(table);
  if (max == 0xFFFFFFFFu) return true;
  // The first test bounds the count, so the 64-bit sum in the second cannot wrap. With max 255 and
  // a lowest low word of 250, six values end at 255 and pass, while seven end at 256 and are
  // refused.
  return i.num_values() - 1 <= max &&
         uint64_t{static_cast<uint32_t>(i.min_value())} + (i.num_values() - 1) <= max;
}

}  // namespace

OfflineLMApproxMap::OfflineLMApproxMap(const void* data, uint64_t size, int padding_factor,
                                       bool* success, uint64_t* bytes_loaded) {
  // Wrong arguments end the process, whereas a bad image is reported through `success`.
  CHECK(padding_factor > 0);
  CHECK(success != nullptr);
  CHECK(bytes_loaded != nullptr);
  // A null image is read as zero bytes long, whatever `size` says.
  nlp::approx_map::MemReader reader(data, data == nullptr ? 0 : size);
  *success = Load(&reader, padding_factor);
  *bytes_loaded = reader.GetNumLoadedBytes();
  LOG(INFO) << *bytes_loaded << " bytes actually loaded.";
}

OfflineLMApproxMap::~OfflineLMApproxMap() = default;

// Returns false so that callers can report and leave in one statement. The metadata stays as far
// as it was read, so GetVocabFingerprintingName can still be called after a refusal.
bool OfflineLMApproxMap::Fail(const std::string& check, const std::string& detail) {
  load_error_ = detail.empty() ? check : absl::StrCat(check, " ", detail);
  LOG(ERROR) << "[OfflineLMApproxMap] Refused language model image: " << load_error_;
  map_.reset();
  quantizers_.clear();
  return false;
}

bool OfflineLMApproxMap::Load(InputReader* reader, int padding_factor) {
  CHECK(reader != nullptr);
  CHECK(padding_factor > 0);
  // Clears what an earlier Load left behind, so that a refusal cannot leave parts of two models
  // mixed.
  load_error_.clear();
  map_.reset();
  quantizers_.clear();
  metadata_.Clear();
  max_order_ = 0;

  char code[8];
  if (!reader->Read(code, sizeof(code))) return Fail("reader->Read(&code, sizeof(code))");
  if (std::memcmp(code, kApproxMapLMFileCode, sizeof(code)) != 0) {
    return Fail("code == kApproxMapLMFileCode", "LM file does not contain correct implementation.");
  }
  uint64_t subtype_code = 0;
  if (!nlp::approx_map::ReadField(reader, &subtype_code)) {
    return Fail("reader->Read(&subtype_code, sizeof(subtype_code))");
  }
  if (subtype_code != kDefaultSubTypeCode) {
    return Fail("subtype_code == kDefaultSubTypeCode",
                absl::StrCat("subtype code error: ", subtype_code));
  }
  uint64_t metadata_size = 0;
  if (!nlp::approx_map::ReadField(reader, &metadata_size)) {
    return Fail("reader->Read(&metadata_size, sizeof(metadata_size))");
  }
  std::string metadata_string;
  if (!reader->ReadToString(&metadata_string, metadata_size)) {
    return Fail("reader->ReadToString(&metadata_string, metadata_size)");
  }
  if (!metadata_.ParseFromString(metadata_string)) {
    return Fail("metadata_.ParseFromString(metadata_string)");
  }
  if (!nlp::approx_map::ReadField(reader, &max_order_)) {
    return Fail("reader->Read(&max_order_, sizeof(max_order_))");
  }
  // The map starts at a multiple of the padding factor. The 28 bytes are the fixed header fields:
  // the 8-byte code, two 8-byte integers and the 4-byte order. With 101 bytes of metadata and
  // padding 8, 129 % 8 is 1, so 7 bytes are skipped to reach 136.
  const uint64_t modulo_bytes = (metadata_size + 28) % padding_factor;
  if (modulo_bytes != 0 && !reader->Advance(padding_factor - modulo_bytes)) {
    return Fail("reader->Advance(padding_factor - modulo_bytes)");
  }
  // The order is stored both in the header and in the metadata, and the two must agree.
  if (static_cast<int64_t>(max_order_) != metadata_.maxorder()) {
    return Fail("max_order_ == metadata_.maxorder()");
  }
  if (metadata_.tagged_model_id_size() != 0) {
    return Fail("metadata_.tagged_model_id_size() == 0", "Offline lm should not be tagged model.");
  }
  // Whatever constraint the file states, the map is read as an affix map.
  map_ = nlp::StructuredMap::GetStructuredMap(reader, padding_factor,
                                              nlp::StructuredParams::Affix, true);
  if (map_ == nullptr) return Fail("map_");
  if (metadata_.valuetype() != ProdLMMetaData::Quantized) {
    return Fail("metadata_.valuetype() == ProdLMMetaData::Quantized");
  }
  // CheckQuantizers indexes nbits and maxvalue by order below max_order_, so both counts have to
  // be settled before it runs.
  if (static_cast<uint32_t>(metadata_.nbits_size()) != max_order_) {
    return Fail("metadata_.nbits_size() == max_order_");
  }
  if (static_cast<uint32_t>(metadata_.maxvalue_size()) != max_order_) {
    return Fail("metadata_.maxvalue_size() == max_order_");
  }
  // Fail has already recorded the reason in there.
  if (!CheckQuantizers()) return false;

  // The feature that uses this model builds a word-id map from the
  // description; make sure a "Thumbprint" one will initialize.
  if (GetVocabFingerprintingName() == kThumbprintFunctionName &&
      !WordIdSimpleFingerprintMap().Initialize(metadata_.fingerprint_vocabinfo())) {
    return Fail("fingerprint_vocabinfo", "Invalid word-id fingerprint description.");
  }
  return true;
}

bool OfflineLMApproxMap::CheckQuantizers() {
  for (uint32_t k = 0; k < max_order_; ++k) {
    const float max = metadata_.maxvalue(k);
    const int nbits = metadata_.nbits(k);
    if (!Quantizer::ValidParameters(max, nbits)) {
      return Fail(absl::StrCat("quantizer of order ", k + 1),
                  absl::StrCat("needs max >= 0 and nbits in 1..32, has max ", max, ", nbits ",
                               nbits));
    }
    // Pushed in order, so the quantizer of order k + 1 sits at index k; lookups depend on this.
    quantizers_.push_back(std::make_unique<EqualSizeBinQuantizer>(max, nbits));
  }
  // Every value a lookup can reach must decode: its low 32 bits may not
  // exceed the largest code of its order.
  const int lengths = static_cast<int>(std::min<uint32_t>(map_->max_key_len(), max_order_));
  for (int length = 1; length <= lengths; ++length) {
    const nlp::ValueTable<uint64_t>* table = map_->value_table(length);
    if (table == nullptr) continue;
    if (!LowWordsAtMost(*table, quantizers_[length - 1]->max_encoded())) {
      return Fail(absl::StrCat("value table of order ", length),
                  "holds a code above the order's largest quantized code.");
    }
  }
  return true;
}

// `score` is written only when the answer is true.
bool OfflineLMApproxMap::LookupWithBackoff(const uint32_t* ids, int n, int* nfound,
                                           float* score) const {
  // A negative n turns into a huge unsigned number and is refused by the same comparison.
  if (static_cast<uint32_t>(n) > max_order_ || map_ == nullptr) return false;
  uint64_t code = 0;
  if (!map_->GetLongestExtension(ids, n, 0, &code, nfound)) return false;
  // The number of ids found picks the quantizer, since each order has its own range and bit count;
  // zero would index before the first one. The score's code is the low 32 bits of the value, the
  // part that CheckQuantizers tested.
  CHECK(*nfound > 0);
  *score = quantizers_[*nfound - 1]->Decode(static_cast<uint32_t>(code));
  return true;
}

std::string OfflineLMApproxMap::GetVocabFingerprintingName() const {
  if (metadata_.fingerprint_vocabinfo().empty()) return "";
  nlp::FingerprintVocabInfoProtocol info;
  if (!info.ParseFromString(metadata_.fingerprint_vocabinfo())) {
    LOG(ERROR) << "Failed to parse spec string: " << metadata_.fingerprint_vocabinfo()
               << " Only serialized string of FingerprintVocabInfoProtocol is "
               << "supported.";
    // An unreadable description gives the same empty name as an absent one; only the log tells
    // them apart.
    return "";
  }
  return info.fingerprint_function();
}
