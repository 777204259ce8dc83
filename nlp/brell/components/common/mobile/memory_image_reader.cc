/*
 * Turns a block of bytes into checked views without copying the blobs. LowLevelMemReader keeps a
 * position and a count of what remains; GeneralMemoryImageReader drives it once, in its
 * constructor, through signature, header, main message and blobs, in that order because each
 * part's place depends on the one before. DataStore then answers a key by finding its entry in the
 * parsed main message and returning the blob view with that entry's index.
 */
#include "nlp/brell/components/common/mobile/memory_image_reader.h"

#include <cstring>

namespace nlp_brell {
namespace mobile {
namespace {

// Copies the first byte of a 16-bit 1: it is 1 when the low byte comes first in memory and 0
// otherwise.
bool MachineIsLittleEndian() {
  const uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

}  // namespace

constexpr char MemoryImageConstants::kSignature[];

// ---------------------------------------------------------- LowLevelMemReader

bool LowLevelMemReader::Read(void* dst, uint64_t n) {
  if (n > num_available_bytes_) {
    BRELL_LOG(WARNING) << "Not enough bytes: available " << num_available_bytes_
                       << " < required " << n;
    return false;
  }
  // A reader over an empty range may hold a null pointer, and memcpy must not be given one even
  // for zero bytes.
  if (n > 0) std::memcpy(dst, current_, n);
  return Advance(n);
}

bool LowLevelMemReader::Advance(uint64_t n) {
  // Comparing counts, not pointers, keeps a huge n from overflowing an address computation.
  if (n > num_available_bytes_) return false;
  current_ += n;
  num_available_bytes_ -= n;
  num_consumed_bytes_ += n;
  return true;
}

bool LowLevelMemReader::ReadString(DataBlobView* out) {
  uint32_t length = 0;
  if (!Read(&length, sizeof(length))) {
    BRELL_LOG(ERROR) << "Unable to read string size";
    return false;
  }
  // The four length bytes are already consumed when this fails, so the reader does not return to
  // where it was before the call.
  if (length > num_available_bytes_) {
    BRELL_LOG(WARNING) << "Not enough bytes: " << num_available_bytes_
                       << " available < " << length << " required ";
    return false;
  }
  *out = DataBlobView(current_, length);
  return Advance(length);
}

bool LowLevelMemReader::ReadString(std::string* out) {
  DataBlobView view;
  if (!ReadString(&view)) return false;
  out->assign(view.data(), view.size());
  return true;
}

// --------------------------------------------------- GeneralMemoryImageReader

GeneralMemoryImageReader::GeneralMemoryImageReader(const void* start,
                                                   uint64_t num_bytes)
    : start_(static_cast<const char*>(start)),
      num_bytes_(start == nullptr ? 0 : num_bytes) {
  success_ = ReadMemoryImage();
}

bool GeneralMemoryImageReader::ReadMemoryImage() {
  LowLevelMemReader reader(start_, num_bytes_);
  const int kSize = MemoryImageConstants::kSignatureSize;
  // This must come before the string below is built, since that reads 25 bytes without a check of
  // its own.
  if (reader.num_available_bytes() < static_cast<uint64_t>(kSize)) {
    BRELL_LOG(ERROR) << "Not enough bytes to check signature";
    return false;
  }
  const std::string actual(reader.current(), kSize);
  if (!reader.Advance(kSize)) {
    BRELL_LOG(ERROR) << "Failed to advance past signature";
    return false;
  }
  if (actual != absl::string_view(MemoryImageConstants::kSignature, kSize)) {
    BRELL_LOG(ERROR) << "Different signature: actual \"" << actual
                     << "\" != expected \"" << MemoryImageConstants::kSignature
                     << "\"";
    return false;
  }

  DataBlobView header_bytes;
  if (!reader.ReadString(&header_bytes)) {
    BRELL_LOG(ERROR) << "Unable to read header_proto_str";
    return false;
  }
  // ParseFromArray takes an int, while the 32-bit length word can reach 4294967295; the size test
  // keeps the cast from giving a negative length.
  if (header_bytes.size() > static_cast<uint64_t>(INT_MAX) ||
      !header_.ParseFromArray(header_bytes.data(),
                              static_cast<int>(header_bytes.size()))) {
    BRELL_LOG(ERROR) << "Unable to parse MemoryImageHeader";
    return false;
  }
  // The protobuf encoding is the same on every machine, so the header can be parsed before the
  // byte order is known. The length word in front of it, however, was already read in this
  // machine's order.
  if (header_.is_little_endian() != MachineIsLittleEndian()) {
    BRELL_LOG(ERROR) << "Memory image is "
                     << (header_.is_little_endian() ? "little" : "big")
                     << " endian. "
                     << "Local system is different and we don't currently "
                        "support "
                     << "conversion between the two.";
    return false;
  }

  if (!reader.ReadString(&trimmed_proto_)) {
    BRELL_LOG(ERROR) << "Unable to read trimmed proto binary serialization";
    return false;
  }

  const int64_t alignment = header_.alignment();
  for (int i = 0; i < header_.blob_info_size(); ++i) {
    // An alignment of 0 or below is no valid image: refused rather than
    // divided by.
    if (alignment <= 0) {
      BRELL_LOG(ERROR) << "Unable to align for blob #" << i;
      return false;
    }
    // Padding counts from the start of the image, not from the memory address. With 52 bytes
    // consumed and an alignment of 16, r is 4 and 12 bytes are skipped, so the blob starts at
    // offset 64.
    const uint64_t r =
        reader.num_consumed_bytes() % static_cast<uint64_t>(alignment);
    if (r != 0 && !reader.Advance(static_cast<uint64_t>(alignment) - r)) {
      BRELL_LOG(ERROR) << "Unable to align for blob #" << i;
      return false;
    }
    const uint64_t size = header_.blob_info(i).size();
    // The size comes from the image and is compared with what remains, never added to a position,
    // so a value near 2^64 cannot wrap around.
    if (size > reader.num_available_bytes()) {
      BRELL_LOG(ERROR) << "Not enough bytes for blob #" << i;
      return false;
    }
    // Blobs stored before a later one fails stay in the list, so a nonzero num_data_blobs() does
    // not mean that the image was read successfully.
    blobs_.emplace_back(reader.current(), size);
    reader.Advance(size);
  }
  return true;
}

DataBlobView GeneralMemoryImageReader::data_blob_view(int blob_index) const {
  if (blob_index < 0 || blob_index >= num_data_blobs()) {
    BRELL_LOG(ERROR) << "Blob index " << blob_index << " outside range [0, "
                     << num_data_blobs() << "); will return empty data chunk";
    return DataBlobView();
  }
  return blobs_[blob_index];
}

// ---------------------------------------------------------------- DataStore

namespace memory_image {

DataStore::DataStore(absl::string_view image)
    : reader_(image.data(), image.size()) {
  if (!reader_.success_reading()) {
    BRELL_LOG(ERROR) << "Unable to successfully initialize DataStore.";
  }
}

DataBlobView DataStore::GetData(const std::string& key) const {
  if (!is_valid()) {
    BRELL_LOG(ERROR) << "DataStore::GetData(" << key << ")"
                     << " called on invalid "
                     << "DataStore; will return empty data chunk";
    return DataBlobView();
  }
  const auto& entries = reader_.trimmed_proto().entries();
  auto it = entries.find(key);
  if (it == entries.end()) {
    BRELL_LOG(ERROR) << "Unknown key: " << key
                     << "; will return empty data chunk";
    return DataBlobView();
  }
  // Asking for blob_index() without this test would yield the field's default for an entry that
  // holds something else, and so could pick an unrelated blob.
  if (it->second.data_case() != DataStoreEntryBytes::kBlobIndex) {
    BRELL_LOG(ERROR) << "DataStoreEntryBytes with no blob_index; "
                     << "will return empty data chunk.";
    return DataBlobView();
  }
  return reader_.data_blob_view(it->second.blob_index());
}

}  // namespace memory_image
}  // namespace mobile
}  // namespace nlp_brell
