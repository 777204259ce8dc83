#include "translating/offline/rapid_response/rule_file_reader.h"

#include <cstdint>
#include <limits>

#include "absl/strings/str_cat.h"

namespace translating {
namespace offline {
namespace {

enum WireType : uint32_t {
  kVarint = 0,
  kFixed64 = 1,
  kLengthDelimited = 2,
  kStartGroup = 3,
  kEndGroup = 4,
  kFixed32 = 5,
};

constexpr uint32_t kRuleTag = (1 << 3) | kLengthDelimited;
// Groups nest at most this deep, as in the message parser.
constexpr int kMaxGroupDepth = 100;

// A cursor over the file that reads the wire format as the message parser
// does: tags of at most five bytes, sizes of at most five bytes and below
// 2 GiB, varints of at most ten bytes.
class WireReader {
 public:
  explicit WireReader(absl::string_view bytes) : rest_(bytes) {}

  bool AtEnd() const { return rest_.empty(); }

  // A tag; false when it is cut short or longer than five bytes.
  bool ReadTag(uint32_t* tag) {
    uint64_t value;
    if (!ReadVarint(5, &value)) return false;
    *tag = static_cast<uint32_t>(value);
    return true;
  }

  bool ReadSize(uint32_t* size) {
    uint64_t value;
    if (!ReadVarint(5, &value) || value >= (uint64_t{1} << 31)) return false;
    *size = static_cast<uint32_t>(value);
    return true;
  }

  // The next `size` bytes.
  bool ReadBytes(uint32_t size, absl::string_view* bytes) {
    if (size > rest_.size()) return false;
    *bytes = rest_.substr(0, size);
    rest_.remove_prefix(size);
    return true;
  }

  // Skips the field of `tag` (whose field number is not 0); a group is
  // skipped through its matching end tag.
  bool SkipField(uint32_t tag, int depth) {
    uint64_t value;
    uint32_t size;
    absl::string_view bytes;
    switch (tag & 7) {
      case kVarint:
        return ReadVarint(10, &value);
      case kFixed64:
        return ReadBytes(8, &bytes);
      case kFixed32:
        return ReadBytes(4, &bytes);
      case kLengthDelimited:
        return ReadSize(&size) && ReadBytes(size, &bytes);
      case kStartGroup:
        return depth < kMaxGroupDepth && SkipGroup(tag >> 3, depth + 1);
      default:
        return false;
    }
  }

 private:
  // A varint of at most `max_bytes` (at most ten) bytes; bits beyond 64
  // are dropped.
  bool ReadVarint(int max_bytes, uint64_t* value) {
    *value = 0;
    for (int i = 0; i < max_bytes && i < static_cast<int>(rest_.size()); ++i) {
      const uint8_t byte = static_cast<uint8_t>(rest_[i]);
      *value |= uint64_t{byte & 0x7Fu} << (7 * i);
      if (byte < 0x80) {
        rest_.remove_prefix(i + 1);
        return true;
      }
    }
    return false;
  }

  bool SkipGroup(uint32_t number, int depth) {
    while (true) {
      uint32_t tag;
      if (AtEnd() || !ReadTag(&tag) || tag == 0) return false;
      if ((tag & 7) == kEndGroup) return tag >> 3 == number;
      if (tag >> 3 == 0 || !SkipField(tag, depth)) return false;
    }
  }

  absl::string_view rest_;
};

}  // namespace

absl::Status ForEachRule(absl::string_view file, absl::string_view what,
                         google::protobuf::MessageLite* rule,
                         const std::function<absl::Status()>& visit) {
  const absl::Status malformed = absl::InvalidArgumentError(absl::StrCat(what, " does not parse."));
  if (file.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return malformed;
  WireReader reader(file);
  while (!reader.AtEnd()) {
    uint32_t tag;
    if (!reader.ReadTag(&tag) || tag >> 3 == 0 || (tag & 7) == kEndGroup) return malformed;
    if (tag != kRuleTag) {
      if (!reader.SkipField(tag, 0)) return malformed;
      continue;
    }
    uint32_t size;
    absl::string_view bytes;
    if (!reader.ReadSize(&size) || !reader.ReadBytes(size, &bytes) ||
        !rule->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
      return malformed;
    }
    if (absl::Status status = visit(); !status.ok()) return status;
  }
  return absl::OkStatus();
}

}  // namespace offline
}  // namespace translating
