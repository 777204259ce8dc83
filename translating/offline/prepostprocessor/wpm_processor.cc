/*
 * Converts word tokens to WordPiece ids and ids back to words, using a piece model that cuts words
 * and a vocabulary that numbers the pieces. Both Load forms fetch and parse the model first, then
 * leave the vocabulary and the final assignment to Install. The two conversions only read what
 * Install stored and write to the caller's vectors, which they clear first.
 */
#include "translating/offline/prepostprocessor/wpm_processor.h"

#include <utility>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "i18n/utf8/utf8_conversion.h"
#include "tolvane/device/mt/embedded/file_utils.h"
#include "translating/offline/vaultra/model_file_path.h"

namespace translating {
namespace offline {
namespace prepostprocessor {
namespace {

using tolvane::device::mt::embedded::FileHandle;
using tolvane::device::mt::embedded::ResourceMap;
using tolvane::device::ops::WpmProcessorParams;

absl::string_view AsText(const std::vector<uint8_t>& bytes) {
  return absl::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

absl::StatusOr<std::shared_ptr<const FileHandle>> FindHandle(const ResourceMap& file_handles,
                                                             const std::string& name) {
  const auto it = file_handles.find(name);
  // A name mapped to a null handle counts as missing, so callers can use the result without a
  // test.
  if (it == file_handles.end() || it->second == nullptr) {
    return absl::NotFoundError(absl::StrCat("Failed to find file handle for the file: ", name));
  }
  return it->second;
}

// The token without "<s>" before and "</s>" after it, without leading and
// trailing ASCII whitespace, and with each inner run of it cut to its last
// character.
std::string CleanToken(absl::string_view token) {
  // The marks go before the whitespace, so "<s> the </s>" also becomes "the". Each mark is taken
  // off at most once.
  if (token.size() > 3 && absl::EndsWith(token, "</s>")) token.remove_suffix(4);
  if (absl::StartsWith(token, "<s>")) token.remove_prefix(3);
  token = absl::StripAsciiWhitespace(token);
  std::string word;
  word.reserve(token.size());
  for (size_t i = 0; i < token.size(); ++i) {
    // A whitespace character is skipped while another follows it: "a", space, tab, "b" keeps only
    // the tab between the letters.
    if (absl::ascii_isspace(static_cast<unsigned char>(token[i])) && i + 1 < token.size() &&
        absl::ascii_isspace(static_cast<unsigned char>(token[i + 1]))) {
      continue;
    }
    word.push_back(token[i]);
  }
  return word;
}

}  // namespace

absl::Status WpmProcessor::Load(const WpmProcessorParams& params, absl::string_view model_dir) {
  const vaultra::FileUtils& files = vaultra::FileUtils::GetInstance();
  absl::StatusOr<std::string> model_path = vaultra::ModelFilePath(model_dir, params.model_file());
  if (!model_path.ok()) return model_path.status();
  absl::StatusOr<std::vector<uint8_t>> model_bytes = files.Read(*model_path);
  if (!model_bytes.ok()) return model_bytes.status();
  auto model = std::make_unique<nlp::WordPiecePreprocessor>();
  if (!model->LoadFromPbStr(AsText(*model_bytes))) {
    return absl::InvalidArgumentError(
        absl::StrCat("Failed to initialize WPM from file: ", *model_path));
  }
  absl::StatusOr<std::string> vocab_path = vaultra::ModelFilePath(model_dir, params.vocab_file());
  if (!vocab_path.ok()) return vocab_path.status();
  absl::StatusOr<std::vector<uint8_t>> vocab_bytes = files.Read(*vocab_path);
  if (!vocab_bytes.ok()) return vocab_bytes.status();
  // Install gets the full path here, while the handle form passes the bare name; it goes in front
  // of a vocabulary error.
  return Install(params, std::move(model), AsText(*vocab_bytes), *vocab_path);
}

absl::Status WpmProcessor::Load(const WpmProcessorParams& params, const ResourceMap& file_handles) {
  absl::StatusOr<std::shared_ptr<const FileHandle>> model_file =
      FindHandle(file_handles, params.model_file());
  if (!model_file.ok()) return model_file.status();
  auto model = std::make_unique<nlp::WordPiecePreprocessor>();
  if (!model->LoadFromPbStr(std::string((*model_file)->data(), (*model_file)->length()))) {
    return absl::InvalidArgumentError("Failed to initialize WPM from memory region.");
  }
  absl::StatusOr<std::shared_ptr<const FileHandle>> vocab_file =
      FindHandle(file_handles, params.vocab_file());
  if (!vocab_file.ok()) return vocab_file.status();
  return Install(params, std::move(model),
                 absl::string_view((*vocab_file)->data(), (*vocab_file)->length()),
                 params.vocab_file());
}

// The vocabulary is parsed before the first assignment, and past that point nothing returns an
// error, so params_, model_ and vocab_ change together. A non-null vocab_ therefore also means a
// non-null model_, which the conversions rely on when they test vocab_ alone.
absl::Status WpmProcessor::Install(const WpmProcessorParams& params,
                                   std::unique_ptr<nlp::WordPiecePreprocessor> model,
                                   absl::string_view vocab_bytes, absl::string_view vocab_name) {
  absl::StatusOr<std::unique_ptr<vesk_nmt::Vocab>> vocab = vesk_nmt::Vocab::Create(vocab_bytes);
  if (!vocab.ok()) {
    return absl::Status(vocab.status().code(),
                        absl::StrCat(vocab_name, ": ", vocab.status().message()));
  }
  params_ = params;
  model_ = std::move(model);
  vocab_ = *std::move(vocab);
  return absl::OkStatus();
}

// Handles one token at a time, so no piece spans two tokens and each offset is simply the length
// of ids so far. If "the" gives one id, "thing" two and "a" one, the offsets are 0, 1 and 3.
absl::Status WpmProcessor::ConvertTokensToSequence(absl::Span<const std::string> tokens,
                                                   std::vector<int>* ids,
                                                   std::vector<int>* offsets) const {
  // Cleared before the load check, so an unloaded processor leaves empty outputs and not old ones.
  ids->clear();
  if (offsets != nullptr) offsets->clear();
  if (vocab_ == nullptr) return absl::FailedPreconditionError("WordPiece processor not loaded");
  std::vector<std::string> pieces;
  for (const std::string& token : tokens) {
    std::string word = CleanToken(token);
    for (const int step : params_.normalization_steps()) {
      // LOWERCASE is the one step that changes the word; other values are passed over.
      if (step != WpmProcessorParams::LOWERCASE) continue;
      std::string lowered;
      utf8_conversion::ToLower(word, &lowered);
      word = std::move(lowered);
    }
    pieces.clear();
    if (!model_->Encode(word, &pieces)) {
      return absl::InvalidArgumentError("Could not encode word with WPM");
    }
    // Adjacent unknown characters become one piece, so a run of them costs one id.
    model_->JoinUnkChars(&pieces);
    // Taken after the encoding succeeded and before its ids are added, so a word that fails leaves
    // no offset.
    if (offsets != nullptr) offsets->push_back(static_cast<int>(ids->size()));
    for (const std::string& piece : pieces) ids->push_back(vocab_->WordToId(piece));
  }
  // Reached only when every token was encoded, so a sequence cut short by an error lacks the
  // closing id.
  ids->push_back(vocab_->eos_id());
  return absl::OkStatus();
}

// Rebuilds words from left to right, with the last entry of tokens as the word still open. A
// dropped "</s>" does not close that word: "th" with the mark, then "</s>", then "ing" give
// "thing".
absl::Status WpmProcessor::ConvertSequenceToTokens(absl::Span<const int> ids,
                                                   std::vector<std::string>* tokens,
                                                   std::vector<int>* offsets) const {
  tokens->clear();
  if (offsets != nullptr) offsets->clear();
  if (vocab_ == nullptr) return absl::FailedPreconditionError("WordPiece processor not loaded");
  const absl::string_view bow = nlp::WordPiecePreprocessor::kBOWSTR;
  for (size_t i = 0; i < ids.size(); ++i) {
    const std::string word = vocab_->IdToWord(ids[i]);
    // Empty for ids outside the vocabulary: nothing to add.
    if (word.empty() || word == vesk_nmt::Vocab::kEos) continue;
    const bool starts_word = absl::StartsWith(word, bow);
    if (starts_word || tokens->empty()) {
      // The mark alone gives an empty word, which later pieces can extend. Offsets are positions
      // in ids, so skipped ids still count.
      tokens->emplace_back(starts_word ? word.substr(bow.size()) : word);
      if (offsets != nullptr) offsets->push_back(static_cast<int>(i));
    } else {
      tokens->back() += word;
    }
  }
  return absl::OkStatus();
}

}  // namespace prepostprocessor
}  // namespace offline
}  // namespace translating
