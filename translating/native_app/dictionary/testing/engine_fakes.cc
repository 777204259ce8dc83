/*
 * Turns a package's decoder options into a predictable decoder and imitates the text processing
 * around it, logging calls so that a test can check them afterwards. The backend takes the source
 * language and TEXT to-do from the options and hands them to a new decoder. Decoding is a greedy
 * left-to-right table look-up, and text processing is plain string replacement. The logs are
 * written from const methods, so each object guards its own with a mutex, and the accessors return
 * copies made under that lock.
 */
#include "translating/native_app/dictionary/testing/engine_fakes.h"

#include <utility>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace fakes {

std::vector<TranslationEntry> GreedyDecoder::Decode2(const DecoderInput& input,
                                                     const PhraseTable& phrases,
                                                     bool pass_through) const {
  std::vector<std::string> words;
  // The index is dropped: positions in the result count the input's items from 0.
  for (const auto& [index, text] : input) words.emplace_back(text);
  {
    std::lock_guard<std::mutex> lock(mu_);
    decoded_.push_back(absl::StrJoin(words, " "));
    threads_.insert(std::this_thread::get_id());
  }
  std::vector<TranslationEntry> entries;
  for (size_t i = 0; i < words.size();) {
    // Spans are tried from all remaining words downwards, so the first hit is the longest. With
    // only "a b" in the table, "a b c" gives {0, 2, target} and then {2, 1, "c"}.
    size_t length = pass_through || phrases.empty() ? 1 : words.size() - i;
    const DecoderTargetAndCost* best = nullptr;
    for (; !pass_through && !phrases.empty() && length >= 1; --length) {
      std::vector<std::string> span(words.begin() + i, words.begin() + i + length);
      const auto it = phrases.find(absl::StrJoin(span, " "));
      if (it == phrases.end()) continue;
      for (const DecoderTargetAndCost& candidate : it->second) {
        // The strict comparison keeps the earlier of two candidates with equal cost.
        if (best == nullptr || candidate.cost < best->cost) best = &candidate;
      }
      break;
    }
    // After a search without a hit the length is 0, and without this reset `i` would never
    // advance. A span found with no candidates also falls back to one word here.
    if (best == nullptr) length = 1;
    entries.push_back({static_cast<uint16_t>(i), static_cast<uint16_t>(length),
                       best == nullptr ? words[i] : best->target});
    i += length;
  }
  return entries;
}

std::vector<std::string> GreedyDecoder::decoded() const {
  std::lock_guard<std::mutex> lock(mu_);
  return decoded_;
}

std::set<std::thread::id> GreedyDecoder::threads() const {
  std::lock_guard<std::mutex> lock(mu_);
  return threads_;
}

absl::StatusOr<std::string> FakeTextProcessing::Preprocess(const nlp::ExtendedPreprocessor*,
                                                           i18n::languages::Language language,
                                                           absl::string_view todo,
                                                           absl::string_view text) const {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Logged before the "#" check, so failed calls are listed too.
    preprocessed_.push_back(absl::StrCat(language, "|", todo, "|", text));
  }
  if (text.find('#') != absl::string_view::npos) return absl::InternalError("no #");
  // "Hi, you." becomes "Hi , you .", which makes each mark a word of its own when split at spaces.
  return absl::StrReplaceAll(text, {{".", " ."}, {",", " ,"}});
}

absl::StatusOr<std::string> FakeTextProcessing::Postprocess(i18n::languages::Language language,
                                                            absl::string_view,
                                                            absl::string_view translation) const {
  if (translation.find('#') != absl::string_view::npos) return absl::InternalError("no #");
  if (language != target_) return absl::InternalError("not the target language");
  std::string out = absl::StrReplaceAll(translation, {{" .", "."}, {" ,", ","}});
  // Only an ASCII a-z is raised, by the 32 between the two cases; any other first byte stays.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

std::vector<std::string> FakeTextProcessing::preprocessed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return preprocessed_;
}

absl::StatusOr<std::unique_ptr<PhraseBasedDecoder>> FakePhraseBasedBackend::CreateDecoder(
    const DecoderOptions& options) const {
  const auto text = options.modes.find(tavik::TEXT);
  // Returns before logging, so created() lists only options that gave a decoder.
  if (text == options.modes.end()) return absl::InvalidArgumentError("no TEXT mode");
  {
    std::lock_guard<std::mutex> lock(mu_);
    created_.push_back(options);
  }
  return std::make_unique<GreedyDecoder>(options.src_lang, text->second.preproc_todo);
}

std::vector<DecoderOptions> FakePhraseBasedBackend::created() const {
  std::lock_guard<std::mutex> lock(mu_);
  return created_;
}

}  // namespace fakes
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
