/*
 * Fills a content provider from a model directory on disk: each file is read whole into one reused
 * string and handed to the virtual SetContent. The data scheme goes first because its parsed form
 * supplies the list of data files to read next; the setting scheme goes last. Nothing is rolled
 * back on failure, so a false result can leave the files stored so far in the provider. The base
 * SetContent refuses every file, so the fill can succeed only in a subclass that overrides it.
 */
#include "i18n/input/transliteration/api/content_provider_interface.h"

#include <glog/logging.h>

#include <string>
#include <utility>

#include "absl/strings/escaping.h"
#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/transliteration/internal/scheme_file_utils.h"

namespace i18n_input {
namespace transliteration {
namespace {

using ::i18n_input::engine::hmm::GetDataScheme;
using ::i18n_input::engine::hmm::IsPathInsideBaseDirectory;
using ::i18n_input::engine::hmm::JoinPath;
using ::i18n_input::engine::hmm::SchemeFileFormatFromString;

// Reads the whole file at `path` into `out`; false, logged, when it cannot.
bool ReadFile(const std::string& path, std::string* out) {
  engine::MemoryChunk chunk;
  if (!engine::storage_utils::CreateMemoryChunkFromReadonlyFileMMap(path, &chunk)) {
    LOG(ERROR) << "Unable to read " << path;
    return false;
  }
  // The bytes are copied out because the chunk is local to this call and the caller keeps the
  // string.
  out->assign(chunk.GetConstBasePointer(), chunk.GetSize());
  return true;
}

}  // namespace

bool ContentProviderInterface::SetContent(absl::string_view /*name*/, std::string /*contents*/) {
  LOG(ERROR) << "SetContent is not implemented yet";
  return false;
}

bool ContentProviderInterface::SetHmmDecoderData(const proto::HmmDecoderOptions& options) {
  const std::string& model_dir = options.model_dir();
  std::string contents;
  if (!ReadFile(JoinPath(model_dir, options.data_scheme_file()), &contents)) return false;
  engine::hmm::proto::DataScheme scheme;
  // Parsing must come before the store below, which moves the bytes away. Its result is checked
  // only after the store, so a scheme that does not parse is still handed to SetContent.
  const bool parsed =
      GetDataScheme(options.data_scheme_file(), contents,
                    SchemeFileFormatFromString(options.data_scheme_format()), &scheme);
  if (!SetContent(options.data_scheme_file(), std::move(contents)) || !parsed) return false;
  for (const engine::hmm::proto::DataInfo& item : scheme.data_info()) {
    // The names come from a downloaded file: none may reach outside the
    // model directory.
    if (!IsPathInsideBaseDirectory(item.location())) {
      LOG(ERROR) << "Data location outside the model directory: "
                 << absl::CHexEscape(item.location());
      return false;
    }
    // The string was moved from in the previous step; reuse is fine because ReadFile assigns the
    // whole value on success, and on failure the || stops before SetContent sees it.
    if (!ReadFile(JoinPath(model_dir, item.location()), &contents) ||
        !SetContent(item.location(), std::move(contents))) {
      return false;
    }
  }
  return ReadFile(JoinPath(model_dir, options.setting_scheme_file()), &contents) &&
         SetContent(options.setting_scheme_file(), std::move(contents));
}

}  // namespace transliteration
}  // namespace i18n_input
