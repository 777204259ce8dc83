/*
 * Implements the filter that decides whether an expander takes a token, testing category before
 * language.
 */
#include "i18n/input/engine/hmm/internal/storage/token_expander_interface.h"

#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"

namespace i18n_input::engine::hmm {

TokenExpanderInterface::~TokenExpanderInterface() = default;

bool TokenExpanderInterface::Serves(const proto::TokenExpanderMetaData& meta_data,
                                    const TokenValue& token) {
  const int category = meta_data.category();
  if (category != token_category::kWildcardCategory &&
      category != token_utils::GetCategory(token.token_id)) {
    return false;
  }
  // The language wildcard works from either side, so a token in kWildcardLanguage passes too; the
  // category wildcard counts only in the metadata.
  const int language = meta_data.language();
  return language == kWildcardLanguage || token.language_id == kWildcardLanguage ||
         language == token.language_id;
}

}  // namespace i18n_input::engine::hmm
