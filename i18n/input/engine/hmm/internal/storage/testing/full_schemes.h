// Scheme files written with every field set, field by field (see wire.h),
// for the tests of the scheme messages and managers. In a message, field N
// holds: an integer 1000 + N, a float N + 0.25, a double N + 0.5, a string
// "s" followed by N, a bool the opposite of its default, and an enum its
// highest value. A repeated field holds two elements, a map one (the writer
// of the generated code orders map entries by hash, so only one entry
// writes back byte for byte).
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_FULL_SCHEMES_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_FULL_SCHEMES_H_

#include <map>
#include <string>

#include "i18n/input/engine/hmm/internal/storage/testing/wire.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace testing_models {

inline std::string S(int field) { return "s" + std::to_string(field); }
inline int32_t I(int field) { return 1000 + field; }
inline float F(int field) { return field + 0.25f; }

// A DataScheme whose two items set every field (the second item's strings
// are S(N) + "b").
Wire FullDataScheme();
Wire FullInstallDataParams();

// The messages of the settings.
Wire FullDecoderSetting();
Wire FullSubStateDecoderSetting();
Wire FullCorrectorSetting();
Wire FullKeyboardLayout();

// The sub-setting of each field (2 to 28) of a full setting scheme, by field
// number. Field 15 (the gesture configuration, which has no fields of its
// own) and the sequence-model options inside field 22 hold unknown fields.
std::map<int, Wire> FullSubSettings();
// Field 1 is S(1).
Wire FullSettingScheme();

}  // namespace testing_models
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_FULL_SCHEMES_H_
