/*
 * Assembles a memory image as one string. The Add methods collect keyed entries and a separate
 * list of blobs; Write then emits the signature, a length-prefixed header with the blob sizes, the
 * length-prefixed main message from MainMessage, and the blobs, each after its padding. Entries
 * refer to blobs by their position in the list, so the order of Add calls decides the indexes.
 */
#include "tools/memory_image/memory_image_writer.h"

#include <cstring>

#include "google/protobuf/io/coded_stream.h"
#include "google/protobuf/io/zero_copy_stream_impl_lite.h"
#include "nlp/brell/components/common/mobile/data_store.pb.h"
#include "nlp/brell/components/common/mobile/memory_image.pb.h"

namespace tools {
namespace memory_image {
namespace {

void AppendLength(uint32_t length, std::string* out) {
  char bytes[4];
  // Writes the lowest byte first whatever the host's byte order: 0x0102 becomes 02 01 00 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(length >> (8 * i));
  out->append(bytes, 4);
}

}  // namespace

MemoryImageWriter& MemoryImageWriter::AddBlobEntry(const std::string& key,
                                                   absl::string_view bytes) {
  Entry entry;
  // Taken before the blob is appended, so the current size is the index the blob is about to get.
  entry.blob_index = static_cast<int32_t>(blobs_.size());
  // Adding a key again replaces its entry, but a blob added for it earlier stays in the list, so
  // other indexes do not shift.
  entries_[key] = entry;
  blobs_.emplace_back(bytes);
  return *this;
}

MemoryImageWriter& MemoryImageWriter::AddInlineEntry(const std::string& key,
                                                     absl::string_view bytes) {
  Entry entry;
  entry.inline_bytes = true;
  entry.bytes = std::string(bytes);
  entries_[key] = entry;
  return *this;
}

MemoryImageWriter& MemoryImageWriter::AddBlobIndexEntry(const std::string& key,
                                                        int32_t index) {
  Entry entry;
  // The index is stored as given, so several keys can share one blob and an entry can be added
  // before its blob.
  entry.blob_index = index;
  entries_[key] = entry;
  return *this;
}

MemoryImageWriter& MemoryImageWriter::AddBlob(absl::string_view bytes) {
  blobs_.emplace_back(bytes);
  return *this;
}

std::string MemoryImageWriter::MainMessage() const {
  nlp_brell::mobile::memory_image::DataStoreProto store;
  for (const auto& [key, entry] : entries_) {
    auto& value = (*store.mutable_entries())[key];
    if (entry.inline_bytes) {
      value.set_inline_bytes(entry.bytes);
    } else {
      value.set_blob_index(entry.blob_index);
    }
  }
  std::string out;
  {
    // The inner scope destroys both streams before out is returned; until then buffered data may
    // be pending and the string may be longer than the message.
    google::protobuf::io::StringOutputStream stream(&out);
    google::protobuf::io::CodedOutputStream coded(&stream);
    // Protobuf map fields have no fixed order by default; the deterministic mode sorts the keys,
    // so equal entries give equal bytes within one build.
    coded.SetSerializationDeterministic(true);
    store.SerializeToCodedStream(&coded);
  }
  return out;
}

std::string MemoryImageWriter::Write(const MemoryImageOptions& options) const {
  nlp_brell::mobile::MemoryImageHeader header;
  if (options.version.has_value()) header.set_version(*options.version);
  if (options.is_little_endian.has_value()) {
    header.set_is_little_endian(*options.is_little_endian);
  }
  if (options.alignment.has_value()) header.set_alignment(*options.alignment);
  for (size_t i = 0; i < blobs_.size(); ++i) {
    int64_t size = static_cast<int64_t>(blobs_[i].size());
    // A delta changes only the size stated in the header; the blob itself is written in full. A
    // 10-byte blob with a delta of -10 is stated as 0, so its size field stays unset.
    auto delta = options.blob_size_delta.find(static_cast<int>(i));
    if (delta != options.blob_size_delta.end()) size += delta->second;
    // A size of 0 is the field's default and is left out.
    auto* info = header.add_blob_info();
    if (size != 0) info->set_size(static_cast<uint64_t>(size));
  }
  const std::string header_bytes = header.SerializeAsString();
  const std::string main = MainMessage();

  std::string out = options.signature;
  AppendLength(static_cast<uint32_t>(header_bytes.size()), &out);
  out += header_bytes;
  AppendLength(static_cast<uint32_t>(main.size()), &out);
  out += main;
  // The padding follows its own option first, then the alignment stated in the header, then 8, so
  // the two can be set to differ.
  const int64_t padding_alignment = options.padding_alignment.value_or(
      options.alignment.value_or(8));
  for (const std::string& blob : blobs_) {
    // Zero or less turns padding off, which also avoids a modulo by zero. Offsets count from the
    // start of the signature: at 21 bytes and alignment 8, three padding bytes put the blob at 24.
    // Nothing is added after the last blob.
    if (padding_alignment > 0) {
      while (out.size() % padding_alignment != 0) out += options.padding_byte;
    }
    out += blob;
  }
  return out;
}

}  // namespace memory_image
}  // namespace tools
