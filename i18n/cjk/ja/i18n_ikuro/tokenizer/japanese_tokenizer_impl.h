// The implementation of JapaneseTokenizer, shared with BestPathIterator.
#ifndef I18N_CJK_JA_I18N_IKURO_TOKENIZER_JAPANESE_TOKENIZER_IMPL_H_
#define I18N_CJK_JA_I18N_IKURO_TOKENIZER_JAPANESE_TOKENIZER_IMPL_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_ikuro/base/mmap.h"
#include "i18n/cjk/ja/i18n_ikuro/converter/connector.h"
#include "i18n/cjk/ja/i18n_ikuro/converter/lattice.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/dictionary.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/embedded_data_set.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/japanese_tokenizer.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/kanji_number_parser.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/pos_matcher.h"

namespace i18n_ikuro {
namespace tokenizer {

// A lattice node, as against an output word (tokenizer::Node).
using LatticeNode = i18n_ikuro::Node;

class JapaneseTokenizer::Impl {
 public:
  // Word costs of the nodes the tokenizer makes itself.
  static constexpr int kUnknownWordCost = 100000;
  static constexpr int kFirstKanjiNumberCost = 550;
  static constexpr int kReadingSpanCost = 0x7FFFFF;
  // Added to the connection cost of a word right after the sentence start
  // whose left id lies in the first range table.
  static constexpr int kSentenceStartPenalty = 1151;

  // What GetNodeType tells apart.
  enum NodeType { UNKNOWN_NODE = 0, NUMBER_NODE = 1, WORD_NODE = 2 };

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  bool InitFromFile(const std::string& filename, std::unique_ptr<Codec> codec);
  bool InitFromBuffer(const char* buffer, size_t size, std::unique_ptr<Codec> codec);
  bool InitFromEmbeddedDataSet(const EmbeddedDataSet& data_set, std::unique_ptr<Codec> codec);

  // The whole lattice of `text` (at most Lattice::kMaxKeyLength bytes).
  void MakeLattice(absl::string_view text, const std::vector<SegmentationConstraint>& constraints,
                   Lattice* lattice) const;
  void MakeSubLattice(absl::string_view text, size_t begin, size_t end,
                      ArraySlice<SegmentationConstraint> constraints, Lattice* lattice) const;
  void MakeSubLatticeForReading(absl::string_view text, size_t begin, size_t end,
                                absl::string_view reading, Lattice* lattice) const;
  void InsertDictionaryNodes(absl::string_view text, size_t begin, size_t end,
                             ArraySlice<SegmentationConstraint> constraints,
                             Lattice* lattice) const;
  void InsertGenerativeKanjiNumberNodes(absl::string_view text, size_t begin, size_t end,
                                        ArraySlice<SegmentationConstraint> constraints,
                                        Lattice* lattice) const;
  // A reading-constrained span: its candidate words, then the cheapest run
  // of them that spells the reading, fixed through forced links.
  void InsertNodesForReading(absl::string_view text, size_t begin, size_t end,
                             absl::string_view reading, Lattice* lattice) const;
  void FindBestPathForReading(size_t begin, size_t end, absl::string_view reading,
                              Lattice* lattice) const;

  // The connection cost, with the sentence-start penalty.
  int GetTransitionCost(uint16_t rid, uint16_t lid) const;
  void AssignKanjiNumberPosId(LatticeNode* node) const;
  // Fills every node's cost; costs never exceed Connector::kMaxCost.
  void Viterbi(Lattice* lattice) const;

  bool Parse(absl::string_view text, const std::vector<SegmentationConstraint>& constraints,
             std::vector<tokenizer::Node>* nodes) const;
  std::unique_ptr<BestPathIterator> ParseNBest(
      absl::string_view text, const std::vector<SegmentationConstraint>& constraints) const;

  int GetNodeType(const LatticeNode& node) const;
  // Leaves both untouched for ids outside the POS strings.
  void PrintPosStrings(const LatticeNode& node, std::string* left, std::string* right) const;

  // A sum of costs, capped at the largest cost a path carries.
  static int ClampCost(int64_t cost) {
    return static_cast<int>(std::min<int64_t>(cost, Connector::kMaxCost));
  }

 private:
  std::unique_ptr<Connector> connector_;
  Dictionary dictionary_;
  std::unique_ptr<Codec> codec_;
  std::vector<absl::string_view> pos_strings_;
  POSMatcher pos_matcher_;
  uint16_t number_id_ = 0;
  uint16_t kanji_number_id_ = 0;
  absl::flat_hash_map<std::string, uint16_t> unit_ids_;
  uint16_t counter_suffix_id_ = 0;
  uint16_t unknown_id_ = 0;
  EmbeddedMap<absl::string_view, absl::string_view> counter_suffix_map_;
  KanjiNumberParser kanji_number_parser_;
  std::unique_ptr<Mmap> mmap_;
  std::unique_ptr<AllocatedDataSet> allocated_data_set_;
};

}  // namespace tokenizer
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_TOKENIZER_JAPANESE_TOKENIZER_IMPL_H_
