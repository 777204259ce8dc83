// Built-in data blobs: bytes compiled into the program or into a bundle
// library beside it, each bounded by the symbols "_binary_<name>_start" and
// "_binary_<name>_end" (cmake/DataBlobs.cmake makes them).
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BUILT_IN_DATA_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BUILT_IN_DATA_H_

#include "absl/strings/string_view.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// Points `chunk` at the blob `name` without copying it: in the bundle
// library `library` when one is named, else in any image of the process.
//
// The library is one of the program's modules (util::IsProgramModule),
// named by its file name and loaded from the program's folder: data files
// name it, and a data file must not be able to run any other code. Once
// loaded it stays loaded for the life of the process, so the chunk's bytes
// never go away. A library that is refused or cannot be loaded is logged,
// and the blob is then looked for in every loaded image.
// False, logged, when the blob is not found.
bool FindBuiltInData(absl::string_view library, absl::string_view name, MemoryChunk* chunk);

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BUILT_IN_DATA_H_
