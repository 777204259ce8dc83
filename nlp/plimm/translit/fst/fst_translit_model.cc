/*
 * Turns a configured model package into an FstDecoder and answers transliteration requests with
 * it. Load runs the base class's load first, then takes one of two roads: a non-empty model path,
 * or else the map of file handles. Both roads fill a local decoder and move it into decoder_ only
 * once it has loaded, so a failure leaves the member as it was. Until then ApplyModel returns its
 * text unchanged and the top-k call returns nothing.
 */
#include "nlp/plimm/translit/fst/fst_translit_model.h"

#include <glog/logging.h>

#include <algorithm>
#include <sstream>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "nlp/plimm/translit/api/translit_util.h"
#include "nlp/plimm/translit/fst/fst_model_options.pb.h"
#include "tolvane/device/mt/embedded/file_utils.h"

namespace translit {
namespace api {

using tolvane::device::mt::embedded::ResourceMap;
using translating::offline::vaultra::FileUtils;

// Text with spaces can go to ApplyModel whole, because the decoder itself copies what its alphabet
// lacks.
FSTTranslitModel::FSTTranslitModel(absl::string_view language, const TranslitModelConfig& config,
                                   absl::string_view rapid_response, int top_k,
                                   absl::string_view service)
    : TranslitModelInterface(language, config, rapid_response, top_k, service,
                             /*accepts_whole_text=*/true) {}

FSTTranslitModel::~FSTTranslitModel() = default;

// A failure in the base class's load ends here, before a model is read. A non-empty path wins even
// when the map is filled too.
absl::Status FSTTranslitModel::Load() {
  if (absl::Status rules = TranslitModelInterface::Load(); !rules.ok()) return rules;
  if (!config_.model_path.empty()) return InitFromModelDir(config_.model_path);
  return InitFromFileHandle(config_.resource_to_file_handle_map);
}

absl::Status FSTTranslitModel::InitFromModelDir(absl::string_view model_path) {
  const FileUtils& files = FileUtils::GetInstance();
  bool is_directory = false;
  const bool is_file = files.Exists(model_path, &is_directory).ok() && !is_directory;
  const std::string options_path = JoinPath({model_path, kModelOptionsFileName});
  bool options_exist = false;
  // A path that is itself a file is used as the model, so options are looked for only otherwise. A
  // directory bearing the options file's name does not count as options.
  if (!is_file) {
    bool options_is_directory = false;
    options_exist = files.Exists(options_path, &options_is_directory).ok() && !options_is_directory;
  }

  std::vector<std::string> paths;
  FstTranslitModelOptions options;
  if (is_file) {
    paths.emplace_back(model_path);
  } else if (options_exist) {
    absl::StatusOr<std::vector<uint8_t>> bytes = files.Read(options_path);
    if (!bytes.ok()) return bytes.status();
    if (!options.ParseFromArray(bytes->data(), static_cast<int>(bytes->size()))) {
      return absl::InvalidArgumentError(
          absl::StrCat("Could not parse FST model options: ", options_path));
    }
    for (const std::string& name : options.model_filenames()) {
      // The names come with a downloaded package: they stay inside its
      // directory.
      const std::vector<absl::string_view> parts = absl::StrSplit(name, '/');
      // Whole components are compared: "../file/toy.bin" has the part ".." and is refused, while
      // "a..b.fst" is a single part and passes.
      if (name.empty() || std::find(parts.begin(), parts.end(), "..") != parts.end()) {
        return absl::InvalidArgumentError(absl::StrCat(
            "FST model options name a file outside the model directory: ", options_path));
      }
      // The listed order is kept, since the decoder applies the last stored stage first.
      paths.push_back(JoinPath({model_path, name}));
    }
    if (paths.empty()) return absl::UnavailableError("No FST models found in options!");
  } else if (model_path.size() >= 9 && absl::EndsWith(model_path, kDefaultModelFileName)) {
    // Used as given, so an absent ".../model.fst" is reported under that path and not as
    // ".../model.fst/model.fst".
    paths.emplace_back(model_path);
  } else {
    paths.push_back(JoinPath({model_path, kDefaultModelFileName}));
  }

  LOG(INFO) << "Loading decoder from: " << absl::StrJoin(paths, ", ");
  auto decoder = std::make_unique<FstDecoder>();
  if (absl::Status status = decoder->Load(paths, /*invert=*/true); !status.ok()) {
    return AnnotateStatus(status, "Failed to load FST decoder");
  }
  // Without an options file, options is still default-constructed and its default value applies.
  decoder->set_whitespace_after_digits(options.whitespace_after_digits());
  decoder_ = std::move(decoder);
  return absl::OkStatus();
}

absl::Status FSTTranslitModel::InitFromFileHandle(const ResourceMap& map) {
  const auto it = map.find(kDefaultModelFileName);
  // A null handle is treated like an absent entry.
  if (it == map.end() || it->second == nullptr) {
    return RetCheckFailure(__FILE__, __LINE__, "map.contains(kDefaultModelFileName)",
                           absl::StrCat("Failed to find resource: ", kDefaultModelFileName));
  }
  // The explicit length keeps zero bytes inside the binary model; a plain C string would end at
  // the first one.
  std::istringstream stream(std::string(it->second->data(), it->second->length()));
  auto decoder = std::make_unique<FstDecoder>();
  if (absl::Status status = decoder->Load(stream, /*invert=*/true); !status.ok()) {
    return AnnotateStatus(status, "Failed to load FST decoder from the given input stream");
  }
  decoder_ = std::move(decoder);
  file_handles_[kDefaultModelFileName] = it->second;
  return absl::OkStatus();
}

std::string FSTTranslitModel::ApplyModel(absl::string_view text) const {
  if (decoder_ == nullptr) return std::string(text);
  return decoder_->Transduce(text);
}

std::vector<std::pair<std::string, float>> FSTTranslitModel::GetTopKTransliterations(
    absl::string_view text) const {
  if (decoder_ == nullptr) return {};
  return decoder_->TransduceTopK(text, top_k_);
}

// CreateByName finds the engine under "FSTTranslitModel" through this line.
REGISTER_TRANSLIT_MODEL(FSTTranslitModel);

}  // namespace api
}  // namespace translit
