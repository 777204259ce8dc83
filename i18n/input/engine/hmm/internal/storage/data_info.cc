/*
 * Fills in descriptions of where a data item lies and decides whether one may be enrolled. The
 * constructors store what they are given without checking it; IsValid does the checking, first the
 * type and creator names against their registries, then the location, and stops at the first rule
 * that fails. A non-empty path makes the item a named file, otherwise fd tells an open-file window
 * from bytes in memory.
 */
#include "i18n/input/engine/hmm/internal/storage/data_info.h"

#include <glog/logging.h>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

DataInfo::DataInfo() : data_type(proto::UNKNOWN_DATA_TYPE), file_type(UNKNOWN_FILE_TYPE) {}

DataInfo::DataInfo(proto::DataType data_type, absl::string_view data_path)
    : DataInfo(data_type, data_path, MMAP_FILE) {}

DataInfo::DataInfo(proto::DataType data_type, absl::string_view data_path, FileType file_type)
    : data_type(data_type), file_type(file_type), data_path(data_path) {}

DataInfo::DataInfo(absl::string_view type_name, absl::string_view data_path)
    : DataInfo(type_name, data_path, MMAP_FILE) {}

DataInfo::DataInfo(absl::string_view type_name, absl::string_view data_path, FileType file_type)
    : data_type(proto::SPECIFIED_TYPE_NAME),
      type_name(type_name),
      file_type(file_type),
      data_path(data_path) {}

// The path stays empty, which is what sends IsValid on to the descriptor and window checks.
DataInfo::DataInfo(proto::DataType data_type, int32_t fd, int32_t offset, int32_t length)
    : data_type(data_type), file_type(MMAP_FILE), fd(fd), offset(offset), length(length) {}

DataInfo::DataInfo(proto::DataType data_type, const MemoryChunk& memory_chunk)
    : data_type(data_type), file_type(MEMORY_CHUNK_FILE), memory_chunk(memory_chunk) {}

bool DataInfo::IsValid() const {
  // The type name is looked up for SPECIFIED_TYPE_NAME items alone; for other types it may hold
  // anything.
  if (data_type == proto::SPECIFIED_TYPE_NAME &&
      !RegistererModelFactory<DataModelInterface>::IsValidTypeName(type_name)) {
    LOG(ERROR) << "Invalid data type: " << type_name;
    return false;
  }
  if (data_type == proto::UNKNOWN_DATA_TYPE) {
    LOG(ERROR) << "Invalid data type.";
    return false;
  }
  // An empty name passes because DataManager puts its default creator in its place.
  if (!creator_type_name.empty() &&
      !DataModelCreatorInterfaceRegisterer::IsValidName(creator_type_name)) {
    LOG(ERROR) << "Invalid data model creator type: " << creator_type_name;
    return false;
  }
  if (!data_path.empty()) {
    if (file_type != MMAP_FILE && file_type != NON_MMAP_FILE) {
      LOG(ERROR) << "File type must be either MMAP_FILE or NON_MMAP_FILE.";
      return false;
    }
    // With a path, fd must be exactly -1; even -2 counts as specified.
    if (fd != -1) {
      LOG(ERROR) << "Should not specify both file_path and fd.";
      return false;
    }
    // The type check above lets this value through so that it gets a message of its own.
    if (file_type == NON_MMAP_FILE) {
      LOG(ERROR) << "NON_MMAP_FILE is only supported for server use.";
      return false;
    }
    return true;
  }
  if (fd == -1) return true;  // bytes in memory
  if (fd < 0) return false;
  // Offset 0 with length 1 passes, offset 0 with length 0 does not. The file's real size is not
  // compared here, nor is the descriptor tested for being open.
  if (offset >= 0 && length > 0) return true;
  LOG(ERROR) << "Invalid offset " << offset << " or length " << length;
  return false;
}

// The text starts with the object's address, so two equal infos print differently. The enums
// appear as numbers, and load_option is left out.
std::string DataInfo::DebugString() const {
  return absl::StrCat(absl::StrFormat("Data info %p", this), "\n  data_type: ", data_type,
                      "\n  type_name: ", type_name, "\n  creator_type_name: ", creator_type_name,
                      "\n  file_type: ", file_type, "\n  data_path: ", data_path, "\n  fd: ", fd,
                      " offset: ", offset, " length: ", length,
                      "\n  memory chunk size: ", memory_chunk.GetSize());
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
