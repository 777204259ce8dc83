// Memory images: a small model packed into one block of bytes that already
// lies in memory, so every input of the model is served as a view into the
// block, without copies and without a file system.
//
// Layout (offsets from the first byte; length words are 32-bit in the
// reading machine's byte order, which the header must record):
//
//   0      25 bytes  "Memory image $5%1#o3-1x32"
//   25     4         H, length of the header
//   29     H         MemoryImageHeader
//   29+H   4         M, length of the main message
//   33+H   M         the main message (a memory_image::DataStoreProto)
//   ...              per blob in header order: padding up to a multiple of
//                    the header's alignment, then the blob's bytes
//
// Bytes after the last blob are ignored.
//
// Images come from downloaded packages: a malformed image never stops the
// process or reads outside the block. Every failure is logged and leaves
// the reader invalid; lookups in an invalid store give the null view.
//
// Ownership: the image bytes belong to the caller and must outlive every
// reader and store built on them, and every view they return.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_MEMORY_IMAGE_READER_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_MEMORY_IMAGE_READER_H_

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "nlp/brell/components/common/mobile/data_store.pb.h"
#include "nlp/brell/components/common/mobile/internal_logging.h"
#include "nlp/brell/components/common/mobile/memory_image.pb.h"

namespace nlp_brell {
namespace mobile {

struct MemoryImageConstants {
  static constexpr char kSignature[] = "Memory image $5%1#o3-1x32";
  static constexpr int kSignatureSize = 25;
  static constexpr int32_t kCurrentVersion = 1;
  static constexpr int32_t kDefaultAlignment = 16;
};

// A view of bytes owned elsewhere; the null view (null, 0) means no data.
class DataBlobView {
 public:
  DataBlobView() = default;
  DataBlobView(const char* data, uint64_t size) : data_(data), size_(size) {}

  const char* data() const { return data_; }
  uint64_t size() const { return size_; }
  bool is_null() const { return data_ == nullptr; }
  absl::string_view view() const {
    return data_ == nullptr ? absl::string_view()
                            : absl::string_view(data_, size_);
  }

 private:
  const char* data_ = nullptr;
  uint64_t size_ = 0;
};

// Reads forward through a byte range.
class LowLevelMemReader {
 public:
  LowLevelMemReader(const void* start, uint64_t num_bytes)
      : current_(static_cast<const char*>(start)),
        num_available_bytes_(start == nullptr ? 0 : num_bytes) {}

  // Copies the next n bytes to dst; false (nothing consumed) when fewer
  // remain.
  bool Read(void* dst, uint64_t n);
  // Skips n bytes; false (nothing consumed) when fewer remain.
  bool Advance(uint64_t n);
  // A 32-bit length in machine byte order, then that many bytes.
  bool ReadString(DataBlobView* out);
  bool ReadString(std::string* out);

  const char* current() const { return current_; }
  uint64_t num_available_bytes() const { return num_available_bytes_; }
  uint64_t num_consumed_bytes() const { return num_consumed_bytes_; }

 private:
  const char* current_;
  uint64_t num_available_bytes_;
  uint64_t num_consumed_bytes_ = 0;
};

class GeneralMemoryImageReader {
 public:
  // Reads the image at once; a null start is an empty image.
  GeneralMemoryImageReader(const void* start, uint64_t num_bytes);
  virtual ~GeneralMemoryImageReader() = default;

  GeneralMemoryImageReader(const GeneralMemoryImageReader&) = delete;
  GeneralMemoryImageReader& operator=(const GeneralMemoryImageReader&) =
      delete;

  bool success_reading() const { return success_; }
  const MemoryImageHeader& header() const { return header_; }
  int num_data_blobs() const { return static_cast<int>(blobs_.size()); }
  // The view of one blob; the null view (with an error) outside
  // [0, num_data_blobs()).
  DataBlobView data_blob_view(int blob_index) const;
  const DataBlobView& trimmed_proto_serialization() const {
    return trimmed_proto_;
  }

 protected:
  void set_success(bool success) { success_ = success; }

 private:
  bool ReadMemoryImage();

  const char* start_;
  uint64_t num_bytes_;
  MemoryImageHeader header_;
  std::vector<DataBlobView> blobs_;
  DataBlobView trimmed_proto_;
  bool success_ = false;
};

// A reader that also parses the main message as a T.
template <class T>
class MemoryImageReader : public GeneralMemoryImageReader {
 public:
  MemoryImageReader(const void* start, uint64_t num_bytes)
      : GeneralMemoryImageReader(start, num_bytes) {
    if (!success_reading()) return;
    const DataBlobView& bytes = trimmed_proto_serialization();
    if (bytes.size() > static_cast<uint64_t>(INT_MAX) ||
        !trimmed_proto_.ParseFromArray(bytes.data(),
                                       static_cast<int>(bytes.size()))) {
      BRELL_LOG(INFO) << "Unable to parse the trimmed proto";
      set_success(false);
    }
  }

  const T& trimmed_proto() const { return trimmed_proto_; }

 private:
  T trimmed_proto_;
};

namespace memory_image {

// Named entries of an image whose main message is a DataStoreProto.
class DataStore {
 public:
  explicit DataStore(absl::string_view image);
  virtual ~DataStore() = default;

  DataStore(const DataStore&) = delete;
  DataStore& operator=(const DataStore&) = delete;

  bool is_valid() const { return reader_.success_reading(); }
  // The blob of the entry `key`; the null view (with an error) for an
  // invalid store, an unknown key and an entry without a blob index.
  DataBlobView GetData(const std::string& key) const;

 private:
  MemoryImageReader<DataStoreProto> reader_;
};

}  // namespace memory_image
}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_MEMORY_IMAGE_READER_H_
