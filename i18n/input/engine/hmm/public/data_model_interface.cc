/*
 * Default loads for models that do not override them: both ignore their arguments and answer an
 * unimplemented status, so a model may support one way of loading and still report an error for
 * the other.
 */
#include "i18n/input/engine/hmm/public/data_model_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

DataModelInterface::~DataModelInterface() = default;

absl::StatusOr<uint64_t> DataModelInterface::LoadFromMemoryChunk(const MemoryChunk&,
                                                                 const std::string&) {
  return absl::UnimplementedError("LoadFromMemoryChunk is not implemented for this data model.");
}

absl::Status DataModelInterface::LoadFromFile(const std::string&, const std::string&) {
  return absl::UnimplementedError("LoadFromFile is not implemented for this data model.");
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
