/*
 * Splits text into words by asking a small neural network, character by character, whether a word
 * starts there; break characters always separate words and are dropped. The constructor loads the
 * model through a named provider and leaves the segmenter invalid if a step fails. Tokenize then
 * takes one of two paths: a fast one that looks up feature values directly, when every feature has
 * a simple form and folded evaluation was asked for, and a general one over the feature extractor.
 * Both apply the same boundary rules, so a change to one belongs in the other too.
 */
#include "nlp/brell/components/segmentation/mobile/binary_segmenter.h"

#include <limits>
#include <utility>

#include "i18n/languages/language_util.h"
#include "i18n/utils/char_property.h"
#include "nlp/brell/components/common/mobile/embedding_network.h"
#include "nlp/brell/components/common/mobile/fel/embedding_feature_extractor.h"
#include "nlp/brell/components/common/mobile/fel/feature_descriptors.h"
#include "nlp/brell/components/common/mobile/folded_embedding_network.h"
#include "nlp/brell/components/common/mobile/internal_logging.h"
#include "nlp/brell/components/segmentation/mobile/model_provider.h"
#include "nlp/brell/components/segmentation/mobile/model_provider_from_static_data.h"
#include "nlp/brell/components/segmentation/mobile/segmentation_features.h"
#include "nlp/brell/components/segmentation/mobile/segmenter_utils.h"

namespace nlp_brell {
namespace mobile {
namespace {

// A feature whose value is the "char" or "char-bigram" value at a fixed
// offset from the focus.
struct OffsetFeature {
  bool bigram = false;
  // Added to the focus index: with -1, a decision at character 5 reads character 4, or for a
  // bigram the pair of characters 4 and 5.
  int offset = 0;
};

// Whether `function` is "char", "char-bigram" or "offset(k)" over one of
// them, all without parameters, and which.
bool ReadOffsetFeature(const FeatureFunctionDescriptor& function,
                       OffsetFeature* feature) {
  // Anything with an argument, parameter or nested feature is refused, since the direct lookup
  // would silently ignore it.
  auto plain = [](const FeatureFunctionDescriptor& f, bool* bigram) {
    if (f.argument() != 0 || f.parameter_size() != 0 || f.feature_size() != 0) {
      return false;
    }
    *bigram = f.type() == "char-bigram";
    return *bigram || f.type() == "char";
  };
  if (plain(function, &feature->bigram)) {
    feature->offset = 0;
    return true;
  }
  // A single level of offset is understood. An offset inside an offset fails the plain test, and
  // the caller then falls back to the extractor.
  if (function.type() != "offset" || function.parameter_size() != 0 ||
      function.feature_size() != 1 ||
      !plain(function.feature(0), &feature->bigram)) {
    return false;
  }
  feature->offset = function.argument();
  return true;
}

// Tokenize's buffers, one set per thread, kept from one call to the next
// unless a text longer than kKeptCharacters made them large.
constexpr size_t kKeptCharacters = size_t{1} << 16;

struct TokenizeBuffers {
  // Views into the text of the latest call, which may be gone by the next one; they must be
  // cleared and refilled before use.
  std::vector<StringPiece> chars;
  std::vector<uint8_t> breaks;
  std::vector<int32_t> char_values;
  std::vector<int32_t> bigram_values;
  std::vector<int32_t> values;
  FoldedEmbeddingNetwork::Scratch scratch;
};

// Being per thread, the buffers let the const Tokenize reuse memory without locking.
TokenizeBuffers& ThreadBuffers() {
  thread_local TokenizeBuffers buffers;
  return buffers;
}

}  // namespace

class BinarySegmenterImpl {
 public:
  BinarySegmenterImpl(const std::string& model_provider_name,
                      BinarySegmenter::Evaluation evaluation);

  bool is_valid() const { return valid_; }
  void Tokenize(StringPiece text,
                std::vector<std::unique_ptr<Token>>* tokens) const;

 private:
  // Reads the features as offsets of character values when every one is
  // (see ReadOffsetFeature); fills offset_features_.
  bool ReadOffsetFeatures();

  // Tokenize over the feature extractor (a sentence of character tokens).
  void TokenizeWithExtractor(
      StringPiece text, std::vector<std::unique_ptr<Token>>* tokens) const;
  // Tokenize reading the features' values directly off the characters.
  void TokenizeWithOffsets(StringPiece text,
                           std::vector<std::unique_ptr<Token>>* tokens) const;

  // Whether the network puts a word start at character `index`.
  bool PredictBreak(const WorkspaceSet& workspaces, const Sentence& sentence,
                    int index, std::vector<FeatureVector>* features,
                    FoldedEmbeddingNetwork::Scratch* scratch) const;

  // Becomes true only at the end of the constructor, so each early return there leaves an object
  // that Tokenize refuses to use.
  bool valid_ = false;
  // The features slot by slot when all are offsets of character values and
  // the folded network is asked for; empty otherwise.
  std::vector<OffsetFeature> offset_features_;
  EmbeddingFeatureExtractor<Sentence, int> feature_extractor_;
  WorkspaceRegistry workspace_registry_;
  // Keeps the parameters (and the vocabularies that the features read)
  // alive.
  std::shared_ptr<const segmenter::ModelProvider> provider_;
  std::unique_ptr<EmbeddingNetwork> network_;
  // Built on a raw pointer to network_, so it is declared after it: members are destroyed in
  // reverse order, and this one has to go first.
  std::unique_ptr<FoldedEmbeddingNetwork> folded_;
  i18n::languages::Language language_ = i18n::languages::UNKNOWN_LANGUAGE;
};

BinarySegmenterImpl::BinarySegmenterImpl(
    const std::string& model_provider_name,
    BinarySegmenter::Evaluation evaluation)
    : feature_extractor_("bin_segmenter") {
  // Setup creates the feature functions by name, so they must be registered before it runs.
  RegisterSegmentationFeatureFunctions();
  provider_ = segmenter::GetModelProvider(model_provider_name);
  if (provider_ == nullptr) {
    BRELL_LOG(ERROR) << "Unable to get model provider " << model_provider_name;
    return;
  }
  const EmbeddingNetworkParams* params = provider_->GetNnParams();
  if (params == nullptr || !params->is_valid()) {
    BRELL_LOG(ERROR) << "Unable to get NN params";
    return;
  }
  // The shape is checked before any network is built from the parameters, so a model with
  // inconsistent dimensions ends here as an error.
  const absl::Status shape = ValidateEmbeddingNetworkShape(*params);
  if (!shape.ok()) {
    BRELL_LOG(ERROR) << "Unusable segmenter network: " << shape.message();
    return;
  }
  network_ = std::make_unique<EmbeddingNetwork>(params);
  folded_ = std::make_unique<FoldedEmbeddingNetwork>(
      network_.get(), params,
      evaluation == BinarySegmenter::Evaluation::kFolded);
  const TaskContext* provider_context = provider_->GetTaskContext();
  if (provider_context == nullptr) {
    BRELL_LOG(ERROR) << "Unable to get TaskContext";
    return;
  }
  // The provider's context is const, so a copy takes the extra parameter, which tells the feature
  // functions by name which provider holds their vocabularies.
  TaskContext context = *provider_context;
  context.SetParameter(
      segmenter::ModelProvider::GetTaskContextParameterName(),
      model_provider_name);

  bool setup_ok = feature_extractor_.Setup(&context);
  if (setup_ok) {
    setup_ok = i18n::languages::LanguageFromCode(context.Get("language", ""),
                                                 &language_);
  }
  // Initializing functions whose set-up failed could meet broken
  // invariants; the segmenter is invalid either way.
  const bool init_ok = setup_ok && feature_extractor_.Init(&context);
  if (init_ok) feature_extractor_.RequestWorkspaces(&workspace_registry_);
  valid_ = setup_ok && init_ok &&
           ExtractorFitsNetwork(feature_extractor_, *params, "Segmenter");
  // An unsupported feature is not an error. The list may be partly filled by then, and clearing it
  // matters because Tokenize picks its path by whether it is empty.
  if (valid_ && evaluation == BinarySegmenter::Evaluation::kFolded &&
      !ReadOffsetFeatures()) {
    offset_features_.clear();
  }
}

// Features are collected extractor by extractor in descriptor order, because position s in the
// list must be input slot s of the network. A count that differs from the number of slots also
// rejects the direct path.
bool BinarySegmenterImpl::ReadOffsetFeatures() {
  for (int i = 0; i < feature_extractor_.NumExtractors(); ++i) {
    const FeatureExtractorDescriptor& descriptor =
        feature_extractor_.extractor(i).descriptor();
    for (int f = 0; f < descriptor.feature_size(); ++f) {
      OffsetFeature feature;
      if (!ReadOffsetFeature(descriptor.feature(f), &feature)) return false;
      offset_features_.push_back(feature);
    }
  }
  // One value per slot, in the slots' order.
  return static_cast<int>(offset_features_.size()) == folded_->total_slots();
}

bool BinarySegmenterImpl::PredictBreak(const WorkspaceSet& workspaces,
                                       const Sentence& sentence, int index,
                                       std::vector<FeatureVector>* features,
                                       FoldedEmbeddingNetwork::Scratch* scratch) const {
  feature_extractor_.ExtractFeatures(workspaces, sentence, index, features);
  return folded_->BestClass(*features, scratch) == 1;
}

void BinarySegmenterImpl::Tokenize(
    StringPiece text, std::vector<std::unique_ptr<Token>>* tokens) const {
  // Cleared before any check, so a refused call returns an empty list and not the words of an
  // earlier text.
  tokens->clear();
  if (!valid_) {
    BRELL_LOG(WARNING) << "Tokenize invoked on invalid tokenizer";
    return;
  }
  // Token offsets are int32.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    BRELL_LOG(ERROR) << "Text too long to segment: " << text.size()
                     << " bytes";
    return;
  }
  if (offset_features_.empty()) {
    TokenizeWithExtractor(text, tokens);
  } else {
    TokenizeWithOffsets(text, tokens);
  }
}

void BinarySegmenterImpl::TokenizeWithOffsets(
    StringPiece text, std::vector<std::unique_ptr<Token>>* tokens) const {
  TokenizeBuffers& buffers = ThreadBuffers();
  std::vector<StringPiece>& chars = buffers.chars;
  chars.clear();
  SegmenterUtils::GetUTF8Chars(text, &chars);
  const int n = static_cast<int>(chars.size());

  // The values of "char" and "char-bigram" at every character, as their
  // feature functions compute them.
  const segmenter::CJKTCharacterMap& char_map = provider_->GetCharMap();
  const segmenter::CJKTCharBigramMap& bigram_map =
      provider_->GetCharBigramMap();
  // Special values follow the vocabulary: with 100 listed characters, a break is 100, an unlisted
  // one 101 and a position outside the text 102. Bigrams have no break value, so with 50 listed
  // pairs unlisted is 50 and outside is 51. The model was trained on this numbering, so it must
  // match the feature functions.
  const int char_break = char_map.size();
  const int char_unlisted = char_break + 1;
  const int char_outside = char_break + 2;
  const int bigram_unlisted = bigram_map.size();
  const int bigram_outside = bigram_unlisted + 1;
  std::vector<uint8_t>& breaks = buffers.breaks;
  std::vector<int32_t>& char_values = buffers.char_values;
  std::vector<int32_t>& bigram_values = buffers.bigram_values;
  breaks.resize(n);
  char_values.resize(n);
  // The last entry is never filled, as no pair starts at the last character, and may hold a value
  // from an earlier text; the lookup below therefore stops at n - 1.
  bigram_values.resize(n);
  for (int i = 0; i < n; ++i) {
    breaks[i] = SegmenterUtils::IsBreakChar(chars[i]);
    int value = char_break;
    if (!breaks[i]) {
      value = char_map.Lookup(chars[i]);
      if (value < 0) value = char_unlisted;
    }
    char_values[i] = value;
    if (i > 0) {
      // One view over both characters without copying, which relies on their being adjacent in the
      // text: two characters of 3 bytes each give a pair of 6 bytes. The value is stored under the
      // first character's index.
      const StringPiece pair(chars[i - 1].data(),
                             chars[i - 1].size() + chars[i].size());
      const int pair_value = bigram_map.Lookup(pair);
      bigram_values[i - 1] = pair_value >= 0 ? pair_value : bigram_unlisted;
    }
  }

  std::vector<int32_t>& values = buffers.values;
  values.resize(offset_features_.size());
  const bool english = language_ == i18n::languages::ENGLISH;
  auto punctuation = [&chars](int i) {
    return is_punctuation_or_symbol(chars[i].data(),
                                    static_cast<int>(chars[i].size()));
  };
  // Whether the network puts a word start at character i.
  auto network_starts_word = [&](int i) {
    for (size_t s = 0; s < offset_features_.size(); ++s) {
      const OffsetFeature& feature = offset_features_[s];
      // Widened to 64 bits so that adding a large offset from the model cannot overflow before the
      // range test.
      const int64_t focus = static_cast<int64_t>(i) + feature.offset;
      if (feature.bigram) {
        values[s] = focus >= 0 && focus < n - 1 ? bigram_values[focus]
                                                : bigram_outside;
      } else {
        values[s] =
            focus >= 0 && focus < n ? char_values[focus] : char_outside;
      }
    }
    return folded_->BestClassOfValues(values.data(), &buffers.scratch) == 1;
  };

  // The words: runs of characters without a break, cut where the rules or
  // the network begin a word. The word being built spans the bytes
  // [word_start, word_end].
  int64_t word_start = -1;
  int64_t word_end = -1;
  // Does nothing when no word is open, so it can be called after a break and at the end of the
  // text alike. word_end is inclusive, hence the + 1 in the length: a word over bytes 4 to 6 has 3
  // bytes.
  auto close_word = [&] {
    if (word_start >= 0 &&
        SegmenterUtils::IsValidSpan(text, word_start, word_end)) {
      auto word = std::make_unique<Token>();
      word->set_word(text.data() + word_start,
                     static_cast<size_t>(word_end - word_start + 1));
      word->set_start(static_cast<int32_t>(word_start));
      word->set_end(static_cast<int32_t>(word_end));
      tokens->push_back(std::move(word));
    }
    word_start = -1;
  };
  for (int i = 0; i < n; ++i) {
    // The characters are views into text, so subtracting the pointers gives byte offsets, not
    // character counts.
    const int64_t start = chars[i].data() - text.data();
    const int64_t end = start + static_cast<int64_t>(chars[i].size()) - 1;
    // The test for i == 0 comes first to protect breaks[i - 1]. A break counts as a new word only
    // so that the open word gets closed.
    bool new_word = i == 0 || breaks[i - 1] || breaks[i];
    // In English the network is asked only next to punctuation or before an apostrophe; other
    // letters simply join. In "don't" that means n, the apostrophe and t, but not o. In other
    // languages it is asked at every character not already decided.
    if (!new_word &&
        (!english || (i + 1 < n && chars[i + 1] == "'") ||
         punctuation(i - 1) || punctuation(i))) {
      new_word = network_starts_word(i);
    }
    if (!new_word) {
      // A word is open here: the character before exists and is no break, so it either started or
      // extended one.
      word_end = end;
    } else {
      // For English "ab c", a opens a word, b extends it to bytes 0 to 1, the space closes it and
      // opens nothing, and c opens byte 3, which the call after the loop closes.
      close_word();
      if (!breaks[i]) {
        word_start = start;
        word_end = end;
      }
    }
  }
  close_word();
  // Must stay the last step, since chars and the other references point into the buffers being
  // replaced. Without it one very long text would hold its memory for the life of the thread.
  if (chars.capacity() > kKeptCharacters) buffers = TokenizeBuffers();
}

// The general path: characters become the tokens of a temporary sentence, the form the extractor
// reads, and words are assembled by copying bytes.
void BinarySegmenterImpl::TokenizeWithExtractor(
    StringPiece text, std::vector<std::unique_ptr<Token>>* tokens) const {
  std::vector<StringPiece> chars;
  SegmenterUtils::GetUTF8Chars(text, &chars);
  Sentence sentence;
  SegmenterUtils::SetCharsAsTokens(text, chars, &sentence);

  WorkspaceSet workspaces;
  workspaces.Reset(workspace_registry_);
  // Preprocessing fills the workspaces that feature extraction reads, so both this and the Reset
  // must come before the first PredictBreak.
  feature_extractor_.Preprocess(&workspaces, &sentence);

  std::vector<FeatureVector> features;
  FoldedEmbeddingNetwork::Scratch scratch;
  std::vector<std::unique_ptr<Token>> words;
  bool previous_was_break = false;
  bool previous_was_punctuation = false;
  const int n = sentence.token_size();
  for (int i = 0; i < n; ++i) {
    const Token& character = sentence.token(i);
    const std::string& bytes = character.word();
    const bool is_break = SegmenterUtils::IsBreakChar(bytes);
    const bool is_punctuation = is_punctuation_or_symbol(
        bytes.data(), static_cast<int>(bytes.size()));
    const bool next_is_apostrophe =
        i + 1 < n && sentence.token(i + 1).word() == "'";
    bool new_word = i == 0 || previous_was_break || is_break;
    if (!new_word &&
        (language_ != i18n::languages::ENGLISH || next_is_apostrophe ||
         previous_was_punctuation || is_punctuation)) {
      new_word = PredictBreak(workspaces, sentence, i, &features, &scratch);
    }
    if (!new_word && words.empty()) new_word = true;
    if (!new_word) {
      // The last word is the one the previous character went into, because a character after a
      // break always starts a new word.
      Token* last = words.back().get();
      last->mutable_word()->append(bytes);
      last->set_end(character.end());
    } else if (!is_break) {
      auto word = std::make_unique<Token>();
      word->set_word(bytes);
      word->set_start(character.start());
      word->set_end(character.end());
      words.push_back(std::move(word));
    }
    previous_was_break = is_break;
    previous_was_punctuation = is_punctuation;
  }
  // Words are checked only now because a word's end keeps moving while characters are appended to
  // it.
  for (auto& word : words) {
    if (SegmenterUtils::IsValidSegment(sentence, *word)) {
      tokens->push_back(std::move(word));
    }
  }
}

BinarySegmenter::BinarySegmenter(const std::string& model_provider_name,
                                 Evaluation evaluation)
    : impl_(std::make_unique<BinarySegmenterImpl>(model_provider_name,
                                                  evaluation)) {}

// Defined here and not in the header because unique_ptr needs the complete BinarySegmenterImpl to
// delete it.
BinarySegmenter::~BinarySegmenter() = default;

bool BinarySegmenter::is_valid() const { return impl_->is_valid(); }

void BinarySegmenter::Tokenize(
    StringPiece text, std::vector<std::unique_ptr<Token>>* tokens) const {
  BRELL_CHECK(tokens != nullptr) << "Tokenize needs a list of tokens";
  impl_->Tokenize(text, tokens);
}

// The argument is evaluated before the base constructor runs, so the provider is registered by the
// time it is looked up under the returned name.
SegmenterForTranslate::SegmenterForTranslate()
    : BinarySegmenter(segmenter::RegisterModelProviderFromStaticData()) {}

SegmenterForTranslate::~SegmenterForTranslate() = default;

}  // namespace mobile
}  // namespace nlp_brell
