/*
 * Enrols the models of a package whose files come as bytes from a provider. The scheme is fetched
 * by name, parsed and checked for its version before the first item is touched, so a refused
 * scheme leaves the data manager as it was. Items then go in one at a time in scheme order, and a
 * failing item lowers the result without stopping the loop.
 */
#include "i18n/input/transliteration/internal/content_provider_enrolment.h"

#include <glog/logging.h>

#include <memory>

#include "absl/strings/escaping.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/pointer_wrapper_mmap.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/transliteration/internal/scheme_file_utils.h"

namespace i18n_input {
namespace transliteration {

bool EnrollDataSchemeByContentProvider(const proto::HmmDecoderOptions& options,
                                       const ContentProviderInterface& provider,
                                       engine::hmm::DataManagerInterface* data_manager) {
  namespace hmm = ::i18n_input::engine::hmm;
  const std::string& scheme_name = options.data_scheme_file();
  if (scheme_name.empty()) return true;
  hmm::proto::DataScheme scheme;
  if (!hmm::GetDataScheme(scheme_name, provider.GetContent(scheme_name),
                          hmm::SchemeFileFormatFromString(options.data_scheme_format()), &scheme)) {
    return false;
  }
  // With the engine at version 2, a scheme that says 3 stops here, before its items are read.
  if (scheme.has_format_version() && scheme.format_version() != kHmmEngineDataSchemeVersion) {
    LOG(ERROR) << "The format version of the model(" << scheme.format_version()
               << ") is incompatible with the hmm engine(" << kHmmEngineDataSchemeVersion << ").";
    return false;
  }
  bool enrolled = true;
  for (const hmm::proto::DataInfo& item : scheme.data_info()) {
    // The location is the provider's key as it stands: no directory is joined to it and its
    // location type is not consulted.
    const absl::string_view bytes = provider.GetContent(item.location());
    // An empty view stands for a missing item, so one that is served with zero bytes is refused
    // too.
    if (bytes.empty()) {
      // The name comes from a downloaded file: escaped for the log.
      LOG(ERROR) << "Unable to load build-in data at: " << absl::CHexEscape(item.location())
                 << "'.";
      enrolled = false;
      continue;
    }
    hmm::DataInfo info(item.data_type(),
                       engine::MemoryChunk(std::make_unique<engine::PointerWrapperMMap>(
                           bytes.data(), bytes.size())));
    info.type_name = item.type_name();
    if (item.has_load_option()) info.load_option = item.load_option().SerializeAsString();
    if (item.has_creator_type_name()) info.creator_type_name = item.creator_type_name();
    // Nothing is rolled back on a refusal, so a caller that gets false may hold a partly filled
    // manager.
    if (!data_manager->EnrollData(item.data_id(), info)) enrolled = false;
  }
  return enrolled;
}

}  // namespace transliteration
}  // namespace i18n_input
