/*
 * Loads the tokenizer data set and turns a piece of text into romaji in two steps, first to a
 * hiragana reading and then to Latin letters. Both load routes end in InitConverter, which gets a
 * pointer into bytes that the engine holds, either through a file handle or in model_bytes_.
 * InitConverter installs the two converters together, so a non-null reverse_converter_ means that
 * hiragana_converter_ is set too, and ApplyModel tests only the first.
 */
#include "nlp/plimm/translit/ikuro/ikuro_translit_model.h"

#include <glog/logging.h>

#include <cstring>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "nlp/plimm/translit/api/translit_util.h"
#include "tolvane/device/mt/embedded/file_utils.h"

namespace translit {
namespace api {
namespace {

// A zero-filled buffer of 32-bit words holding a copy of `size` bytes.
std::unique_ptr<uint32_t[]> AlignedCopy(const void* data, size_t size) {
  // Dividing by 4 and adding 1 covers a partial last word and gives at least one word: 5 bytes
  // take 2 words, 8 bytes take 3, and 0 bytes take 1.
  std::unique_ptr<uint32_t[]> words(new uint32_t[size / 4 + 1]());
  // An empty vector may have a null data(), which memcpy must not be given even for 0 bytes.
  if (size != 0) std::memcpy(words.get(), data, size);
  return words;
}

}  // namespace

// Reads no model: until Load succeeds reverse_converter_ is null and ApplyModel hands texts back
// unchanged.
IkuroTranslitModel::IkuroTranslitModel(absl::string_view language,
                                       const TranslitModelConfig& config,
                                       absl::string_view rapid_response, int top_k,
                                       absl::string_view service)
    : TranslitModelInterface(language, config, rapid_response, top_k, service,
                             /*accepts_whole_text=*/false) {}

IkuroTranslitModel::~IkuroTranslitModel() = default;

absl::Status IkuroTranslitModel::Load() {
  absl::Status status = TranslitModelInterface::Load();
  if (!status.ok()) return status;
  // A configured path wins over the file handles, and an error from it is returned without trying
  // them.
  if (!config_.model_path.empty()) return InitFromModelDir(config_.model_path);
  return InitFromFileHandle(config_.resource_to_file_handle_map);
}

absl::Status IkuroTranslitModel::InitConverter(const char* data, size_t size,
                                               absl::string_view source) {
  auto converter = std::make_unique<i18n_ikuro::JapaneseReverseConverterImpl>(data, size);
  if (!converter->ok()) {
    // An earlier converter is dropped as well, since the caller may already have replaced the
    // bytes it was reading.
    reverse_converter_.reset();
    return RetCheckFailure(__FILE__, __LINE__, "reverse_converter->ok()",
                           absl::StrCat("The ikuro transliteration model in ", source,
                                        " is not a readable tokenizer data set"));
  }
  reverse_converter_ = std::move(converter);
  hiragana_converter_ = std::make_unique<HiraganaToRomajiTranslitModel>();
  return absl::OkStatus();
}

absl::Status IkuroTranslitModel::InitFromFileHandle(
    const tolvane::device::mt::embedded::ResourceMap& handles) {
  const auto it = handles.find(kIkuroModelFileName);
  // A null handle stored under the name counts as a missing resource.
  if (it == handles.end() || it->second == nullptr) {
    return RetCheckFailure(__FILE__, __LINE__, "file_handle_ptr != nullptr",
                           absl::StrCat("Failed to find resource: ", kIkuroModelFileName));
  }
  const std::shared_ptr<const tolvane::device::mt::embedded::FileHandle>& handle = it->second;
  // The copied shared_ptr keeps the bytes alive even if the caller's map goes away.
  file_handles_[kIkuroModelFileName] = handle;
  const char* data = handle->data();
  const size_t size = handle->length();
  // An address such as 0x1002 leaves remainder 2 and takes the copy; 0x1004 is read in place.
  if (reinterpret_cast<uintptr_t>(data) % 4 != 0) {
    // The data set is read as 32-bit words in place.
    model_bytes_ = AlignedCopy(data, size);
    data = reinterpret_cast<const char*>(model_bytes_.get());
  }
  return InitConverter(data, size, "the file handle");
}

absl::Status IkuroTranslitModel::InitFromModelDir(absl::string_view model_dir) {
  absl::StatusOr<std::string> path = GetFilePath(model_dir, kIkuroModelFileName);
  if (!path.ok()) {
    return AnnotateStatus(path.status(), absl::StrCat("Failed to access the file: ", model_dir));
  }
  absl::StatusOr<std::vector<uint8_t>> bytes =
      translating::offline::vaultra::FileUtils::GetInstance().Read(*path);
  if (!bytes.ok()) {
    return RetCheckFailure(
        __FILE__, __LINE__, "buffer_status",
        absl::StrCat(bytes.status().ToString(),
                     " Failed reading file contents for the ikuro transliteration model in ",
                     *path));
  }
  // `bytes` dies when this method returns, so the copy provides the lifetime the converter needs
  // as well as the alignment.
  model_bytes_ = AlignedCopy(bytes->data(), bytes->size());
  return InitConverter(reinterpret_cast<const char*>(model_bytes_.get()), bytes->size(), *path);
}

std::string IkuroTranslitModel::ApplyModel(absl::string_view text) const {
  // Pieces between two separators are empty: nothing to read, and nothing
  // the tokenizer should report.
  if (text.empty()) return std::string();
  std::vector<std::string> readings;
  // The null test must come first: after a failed load there is no converter to call.
  if (reverse_converter_ == nullptr || !reverse_converter_->ReverseConvert(text, &readings)) {
    VLOG(1) << text.size() << " bytes of text don't have decoded results for ikuro model.";
    return std::string(text);
  }
  std::string romaji;
  // Only the first reading is used, and front() relies on a successful ReverseConvert having left
  // at least one.
  hiragana_converter_->GetTransliteration(readings.front(), &romaji);
  return romaji;
}

REGISTER_TRANSLIT_MODEL(IkuroTranslitModel);

}  // namespace api
}  // namespace translit
