// Reads arbitrary bytes as a Japanese tokenizer data set and, when the
// reader accepts them, opens everything the tokenizer builds from it (the
// dictionary, the connection matrix, the POS matcher, the kanji-number
// parser) and queries each: prefix and exact lookups, transition costs,
// number parsing; then builds the tokenizer over the image and parses texts
// with and without constraints, walking a few paths of each. Any input must
// end in a refusal or complete queries: never a crash, a read outside the
// image or an endless loop.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "i18n/cjk/ja/i18n_ikuro/converter/connector.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/best_path_iterator.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/dataset_reader.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/dictionary.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/japanese_tokenizer.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/kanji_number_parser.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/pos_matcher.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/reverse_codec.h"

namespace {

using i18n_ikuro::tokenizer::Dictionary;

class Touch : public Dictionary::Callback {
 public:
  ResultType OnKey(absl::string_view key) override {
    sum_ += key.size();
    return LOOKUP_CONTINUE;
  }
  ResultType OnToken(absl::string_view, const i18n_ikuro::dictionary::Token& token) override {
    sum_ += token.value.size() + token.cost + token.lid + token.rid;
    return LOOKUP_CONTINUE;
  }
  size_t sum() const { return sum_; }

 private:
  size_t sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = 3;  // broken inputs log errors by design
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Data sets are read from mappings or heap buffers: 4-aligned.
  std::vector<uint32_t> words(size / 4 + 1);
  if (size != 0) std::memcpy(words.data(), data, size);
  const absl::string_view image(reinterpret_cast<const char*>(words.data()), size);

  i18n_ikuro::tokenizer::AllocatedDataSet allocated;
  i18n_ikuro::tokenizer::EmbeddedDataSet data_set;
  if (!i18n_ikuro::tokenizer::DeserializeEmbeddedDataSet(image, &allocated, &data_set)) return 0;

  i18n_ikuro::tokenizer::POSMatcher matcher;
  if (matcher.Init(data_set.rule_ids, data_set.pos_ranges)) {
    for (int table = 0; table < i18n_ikuro::tokenizer::POSMatcher::kRangeTableCount; ++table) {
      matcher.IsInRangeTable(table, matcher.GetRuleId(table));
    }
  }

  const i18n_ikuro::tokenizer::ReverseDictionaryCodec codec;
  Dictionary dictionary;
  Touch touch;
  const std::vector<std::string> texts = {
      "東京に行く", "かな", "カタカナ", "a", "漢字かな交じり", std::string(image.substr(0, 32))};
  if (dictionary.Init(&codec, data_set.dictionary_data.data,
                      static_cast<int32_t>(data_set.dictionary_data.size))) {
    for (const std::string& text : texts) {
      for (size_t start = 0; start < text.size(); ++start) {
        dictionary.LookupPrefix(absl::string_view(text).substr(start), &touch);
      }
      dictionary.LookupExact(text, &touch);
    }
  }

  auto connector = i18n_ikuro::Connector::Create(data_set.connection_data.data,
                                                 data_set.connection_data.size, 1024);
  if (connector != nullptr) {
    for (int rid = 0; rid < 40; ++rid) {
      for (int lid = 0; lid < 40; ++lid) connector->GetTransitionCost(rid, lid);
    }
    connector->LookupCost(0xFFFF, 0xFFFF);
  }

  const i18n_ikuro::tokenizer::KanjiNumberParser parser(data_set);
  std::vector<std::pair<absl::string_view, absl::string_view>> pieces;
  bool has_suffix;
  for (const char* text : {"二千三百四十五", "三億五千万円", "十日", "一", ""}) {
    parser.Parse(text, &pieces, &has_suffix);
  }

  using i18n_ikuro::tokenizer::SegmentationConstraint;
  const i18n_ikuro::tokenizer::JapaneseTokenizer tokenizer(
      image.data(), image.size(),
      std::make_unique<i18n_ikuro::tokenizer::ReverseDictionaryCodec>());
  if (tokenizer.ok()) {
    std::vector<i18n_ikuro::tokenizer::Node> nodes;
    for (const std::string& text : texts) tokenizer.Parse(text, {}, &nodes);
    SegmentationConstraint reading;
    reading.type = SegmentationConstraint::READING;
    reading.pos = 0;
    reading.length = 6;
    reading.reading = "とうきょう";
    SegmentationConstraint no_boundary;
    no_boundary.type = SegmentationConstraint::NO_BOUNDARY;
    no_boundary.pos = 10;
    SegmentationConstraint boundary;
    boundary.pos = 12;
    const std::vector<SegmentationConstraint> constraints = {reading, no_boundary, boundary};
    for (const char* text : {"東京に行く二千三百本", "カタカナ・ー12 3abcDef"}) {
      auto iter = tokenizer.ParseNBest(text, constraints);
      for (int n = 0; iter != nullptr && !iter->Done() && n < 5; ++n, iter->Next()) {
        iter->Get(&nodes);
        for (const auto& node : nodes) touch.OnKey(node.reading);
      }
    }
  }
  return touch.sum() == 1 ? 1 : 0;
}
