// The n-gram language model of the phrase-based decoder, read in place from
// a language-model image:
//
//   offset 0   "SANDOM00"
//          8   u64 subtype, 2^32
//         16   u64 M, the metadata's byte length
//         24   ProdLMMetaData (M bytes)
//       24+M   u32 max order
//       28+M   filler up to a multiple of the padding factor
//       next   the "APPROX00" container of a prefix or suffix map from
//              word-id n-grams to quantized scores
//
// It answers one question: for a window of word ids, the score of the
// longest stored n-gram that ends the window (suffix map) or starts it
// (prefix map), and that n-gram's length. No back-off weights are stored:
// the caller counts the words dropped.
//
// A malformed image is refused: the constructor reports failure and the
// model answers no lookups. The image must stay alive and unchanged while
// the model lives; the map's arrays point into it. Read-only after
// construction; lookups may run on any number of threads.

#ifndef NLP_PRODLM_OFFLINE_LM_APPROX_MAP_H_
#define NLP_PRODLM_OFFLINE_LM_APPROX_MAP_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nlp/approx_map/input_reader.h"
#include "nlp/approx_map/structured_map.h"
#include "nlp/common/quantizer.h"
#include "nlp/prodlm/prodlm_metadata.pb.h"

// The eight bytes that open a language-model image.
inline constexpr char kApproxMapLMFileCode[] = "SANDOM00";
// The only subtype.
inline constexpr uint64_t kDefaultSubTypeCode = uint64_t{1} << 32;

class OfflineLMApproxMap {
 public:
  // Loads the image of `size` bytes at `data` (none when null) with the
  // given padding factor (positive; 1 or 8 for package segments). Sets
  // `success` to whether the image loaded, and `bytes_loaded` to the bytes
  // consumed (also on failure).
  OfflineLMApproxMap(const void* data, uint64_t size, int padding_factor, bool* success,
                     uint64_t* bytes_loaded);
  OfflineLMApproxMap(const OfflineLMApproxMap&) = delete;
  OfflineLMApproxMap& operator=(const OfflineLMApproxMap&) = delete;
  ~OfflineLMApproxMap();

  // Reads an image; false (with an error log naming the failed check, also
  // kept in load_error()) when it is malformed.
  bool Load(nlp::approx_map::InputReader* reader, int padding_factor);

  // The longest stored n-gram of the `n` ids (see above): true with its
  // length in `nfound` and its score in `score`. False when no word
  // matches (nfound 0), and without touching the outputs when `n` is not
  // in 1..max order or the model did not load.
  bool LookupWithBackoff(const uint32_t* ids, int n, int* nfound, float* score) const;

  // The metadata's fingerprint function ("Thumbprint"), or empty.
  std::string GetVocabFingerprintingName() const;

  const ProdLMMetaData& metadata() const { return metadata_; }
  uint32_t max_order() const { return max_order_; }
  const nlp::StructuredMap* map() const { return map_.get(); }
  // Whether the last load succeeded, so that the model answers lookups.
  bool is_loaded() const { return map_ != nullptr; }
  // Why the last load failed; empty after a successful one.
  const std::string& load_error() const { return load_error_; }

 private:
  bool Fail(const std::string& check, const std::string& detail = "");
  bool CheckQuantizers();

  ProdLMMetaData metadata_;
  uint32_t max_order_ = 0;
  std::unique_ptr<nlp::StructuredMap> map_;
  std::vector<std::unique_ptr<EqualSizeBinQuantizer>> quantizers_;
  std::string load_error_;
};

#endif  // NLP_PRODLM_OFFLINE_LM_APPROX_MAP_H_
