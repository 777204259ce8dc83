// Where one data item of an input engine lies: a named file, a window of an
// open file, or bytes already in memory; a plain value, copied freely.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_INFO_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_INFO_H_

#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class DataInfo {
 public:
  enum FileType : int32_t {
    MMAP_FILE = 0,          // the file is mapped read-only
    NON_MMAP_FILE = 1,      // the file is to be read into memory (refused here)
    MEMORY_CHUNK_FILE = 2,  // the bytes are in `memory_chunk`
    UNKNOWN_FILE_TYPE = 3,
  };

  DataInfo();
  DataInfo(proto::DataType data_type, absl::string_view data_path);
  DataInfo(proto::DataType data_type, absl::string_view data_path, FileType file_type);
  // A SPECIFIED_TYPE_NAME item of the registered class `type_name`.
  DataInfo(absl::string_view type_name, absl::string_view data_path);
  DataInfo(absl::string_view type_name, absl::string_view data_path, FileType file_type);
  // `length` bytes of the open file `fd` from `offset`.
  DataInfo(proto::DataType data_type, int32_t fd, int32_t offset, int32_t length);
  // Bytes in memory, shared with `memory_chunk`.
  DataInfo(proto::DataType data_type, const MemoryChunk& memory_chunk);

  // Whether the item can be enrolled; logs the reason at error severity when
  // it cannot.
  bool IsValid() const;
  std::string DebugString() const;

  proto::DataType data_type;
  // The registered model class name of a SPECIFIED_TYPE_NAME item.
  std::string type_name;
  // The registered creator's name; empty means "GenericDataModelCreator".
  std::string creator_type_name;
  FileType file_type;
  // Empty when the item is not a named file.
  std::string data_path;
  int32_t fd = -1;
  int32_t offset = 0;
  int32_t length = 0;
  // The item's bytes when they are already in memory.
  MemoryChunk memory_chunk;
  // The serialized LoadOption handed to the model; empty when none.
  std::string load_option;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_INFO_H_
