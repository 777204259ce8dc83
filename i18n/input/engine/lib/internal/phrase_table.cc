/*
 * Maps a class name to a new table that the caller owns and must still initialize or load before
 * use.
 */
#include "i18n/input/engine/lib/internal/phrase_table.h"

#include "i18n/input/engine/lib/internal/fixed_phrase_table.h"

namespace i18n_input {
namespace engine {

std::unique_ptr<PhraseTableInterface> PhraseTableFactory::CreateByTypeName(const std::string& name) {
  if (name == "FixedPhraseTable") return std::make_unique<FixedPhraseTable>();
  return nullptr;
}

}  // namespace engine
}  // namespace i18n_input
