// Enrols the data scheme of a romanizer package that a content provider
// serves (the package is not a directory), for the HMM decoder wrapper.
#ifndef I18N_INPUT_TRANSLITERATION_INTERNAL_CONTENT_PROVIDER_ENROLMENT_H_
#define I18N_INPUT_TRANSLITERATION_INTERNAL_CONTENT_PROVIDER_ENROLMENT_H_

#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"
#include "i18n/input/transliteration/api/content_provider_interface.h"
#include "i18n/input/transliteration/proto/transliterator_config.pb.h"

namespace i18n_input {
namespace transliteration {

// The data scheme engines of this front end read.
constexpr int kHmmEngineDataSchemeVersion = 2;

// Parses the data scheme `options.data_scheme_file()` that `provider`
// serves and enrols each of its items in `data_manager` over the provider's
// bytes of the item's location, used in place (they must outlive the
// manager's models). Nothing to do, and true, when no data scheme is named.
// False, logged, when the scheme does not parse or is of another format
// version than kHmmEngineDataSchemeVersion (an absent version is accepted),
// or when an item's bytes are missing or its enrolment is refused; the
// other items are still enrolled.
bool EnrollDataSchemeByContentProvider(const proto::HmmDecoderOptions& options,
                                       const ContentProviderInterface& provider,
                                       engine::hmm::DataManagerInterface* data_manager);

}  // namespace transliteration
}  // namespace i18n_input

#endif  // I18N_INPUT_TRANSLITERATION_INTERNAL_CONTENT_PROVIDER_ENROLMENT_H_
