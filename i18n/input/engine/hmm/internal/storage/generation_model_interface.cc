/*
 * Gives each named data source its own bit, so that masks of several dictionaries can be ORed
 * together; other values share mask 1.
 */
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"

namespace i18n_input::engine::hmm {

uint32_t ConvertDataSourceTypeToMask(proto::DataSourceType type) {
  switch (type) {
    case proto::SYSTEM_DICTIONARY:
      return 2;
    case proto::USER_DICTIONARY:
      return 8;
    case proto::CONTACT_DICTIONARY:
      return 4;
    case proto::PERSONAL_DICTIONARY:
      return 16;
    default:
      return 1;
  }
}

}  // namespace i18n_input::engine::hmm
