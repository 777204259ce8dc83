#include "util/marisa/trie_image.h"

#include <marisa/base.h>
#include <marisa/exception.h>
#include <marisa/grimoire/io/writer.h>
#include <marisa/grimoire/trie/config.h>
#include <marisa/grimoire/vector/bit-vector.h>
#include <marisa/grimoire/vector/flat-vector.h>
#include <marisa/grimoire/vector/vector.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <sstream>
#include <string>

#include "absl/strings/str_cat.h"

namespace util {
namespace {

using marisa::grimoire::vector::BitVector;
using marisa::grimoire::vector::FlatVector;

// The image's layout, as the library writes it (all words little-endian):
//   header    16 bytes "We love Marisa.\0"
//   trie      the first trie (below)
// A trie:
//   bit vector  LOUDS bits: "10", then per node a 1 per child and a 0, then a 0
//   bit vector  terminal flags, one per node and one more (first trie only)
//   bit vector  link flags, one per node
//   vector      bases: u8 per node, a label or the low byte of a link
//   flat vector extras: the high bits of each link, in node order
//   vector      tail text, and a bit vector of its end flags (binary tails)
//   trie        the next trie, when links exist and the tail is empty
//   vector      cache: (parent u32, child u32, link or weight u32) entries
//   u32         number of the root's children; u32 configuration flags
// A vector is its byte count (u64), the bytes and zeros up to a multiple of
// 8; a bit vector is a vector of u64 words, the bit count (u32), the count
// of ones (u32) and three vectors of its rank and select indexes; a flat
// vector is a vector of u64 words, the value width (u32), its mask (u32) and
// the value count (u64).
constexpr char kHeader[16] = "We love Marisa.";
constexpr size_t kRankIndexSize = 12;
constexpr size_t kCacheEntrySize = 12;
constexpr int kMaxTries = MARISA_MAX_NUM_TRIES;
constexpr uint32_t kUnusedCacheNode = MARISA_UINT32_MAX;
constexpr uint32_t kNoExtra = MARISA_INVALID_EXTRA;

template <typename... Args>
absl::Status Fault(const Args&... what) {
  return absl::InvalidArgumentError(absl::StrCat("trie image: ", what...));
}

uint32_t Load32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

uint64_t Load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

// Reads the image front to back; every read checks what is left first.
class ImageReader {
 public:
  explicit ImageReader(absl::string_view image) : image_(image) {}

  size_t position() const { return position_; }
  size_t left() const { return image_.size() - position_; }
  absl::string_view Since(size_t start) const {
    return image_.substr(start, position_ - start);
  }

  bool Take(uint64_t n, absl::string_view* bytes) {
    if (n > left()) return false;
    *bytes = image_.substr(position_, static_cast<size_t>(n));
    position_ += static_cast<size_t>(n);
    return true;
  }
  bool Take32(uint32_t* value) {
    absl::string_view bytes;
    if (!Take(4, &bytes)) return false;
    *value = Load32(bytes.data());
    return true;
  }
  bool Take64(uint64_t* value) {
    absl::string_view bytes;
    if (!Take(8, &bytes)) return false;
    *value = Load64(bytes.data());
    return true;
  }
  // A vector of `element_size`-byte elements: its bytes, without the count
  // and the padding.
  bool TakeVector(size_t element_size, absl::string_view* bytes) {
    uint64_t n;
    absl::string_view padding;
    return Take64(&n) && n % element_size == 0 && Take(n, bytes) &&
           Take((8 - n % 8) % 8, &padding);
  }

 private:
  absl::string_view image_;
  size_t position_ = 0;
};

// A bit vector as it lies in the image.
struct ImageBits {
  absl::string_view bytes;  // the whole part
  absl::string_view units;  // its u64 words
  uint32_t size = 0;
  BitVectorIndexes indexes;  // which of its index vectors hold entries

  bool at(size_t i) const { return (Load64(units.data() + 8 * (i / 64)) >> (i % 64)) & 1; }
};

absl::Status TakeBits(ImageReader* reader, absl::string_view name, ImageBits* bits) {
  const size_t start = reader->position();
  uint32_t num_1s;
  absl::string_view ranks, select0s, select1s;
  if (!reader->TakeVector(8, &bits->units) || !reader->Take32(&bits->size) ||
      !reader->Take32(&num_1s) || !reader->TakeVector(kRankIndexSize, &ranks) ||
      !reader->TakeVector(4, &select0s) || !reader->TakeVector(4, &select1s)) {
    return Fault(name, " cut short");
  }
  bits->indexes = {!ranks.empty(), !select0s.empty(), !select1s.empty()};
  if (bits->units.size() / 8 < (uint64_t{bits->size} + 63) / 64) {
    return Fault(name, ": fewer words than bits");
  }
  bits->bytes = reader->Since(start);
  return absl::OkStatus();
}

// The bytes a writer gives for `object`.
template <typename T>
std::string Written(const T& object) {
  std::ostringstream out;
  marisa::grimoire::io::Writer writer;
  writer.open(out);
  object.write(writer);
  return out.str();
}

// Rebuilds the bit vector from its bits as the library does and requires the
// image to hold exactly that, so that its counts and indexes are true; the
// rebuilt copy answers for it afterwards.
absl::Status CheckBits(const ImageBits& bits, absl::string_view name, BitVectorIndexes indexes,
                       BitVector* rebuilt) {
  BitVector v;
  for (size_t i = 0; i < bits.size; ++i) v.push_back(bits.at(i));
  if (indexes.rank) v.build(indexes.select0, indexes.select1);
  if (Written(v) != bits.bytes) return Fault(name, ": counts or indexes do not match the bits");
  rebuilt->swap(v);
  return absl::OkStatus();
}

absl::Status TakeBitVector(ImageReader* reader, absl::string_view name, BitVectorIndexes indexes,
                           BitVector* bits) {
  ImageBits image_bits;
  absl::Status status = TakeBits(reader, name, &image_bits);
  if (!status.ok()) return status;
  return CheckBits(image_bits, name, indexes, bits);
}

// The link extras: `count` values, rebuilt and compared like the bit vectors.
absl::Status TakeExtras(ImageReader* reader, size_t count, FlatVector* extras) {
  const size_t start = reader->position();
  absl::string_view units;
  uint32_t width, mask;
  uint64_t size;
  if (!reader->TakeVector(8, &units) || !reader->Take32(&width) || !reader->Take32(&mask) ||
      !reader->Take64(&size)) {
    return Fault("link extras cut short");
  }
  if (width > 32 || size != count) return Fault("link extras: ", size, " of width ", width);
  const uint64_t bits = uint64_t{units.size()} * 8;
  if (width != 0 && size > bits / width) return Fault("link extras: fewer words than values");
  const uint64_t value_mask = width == 0 ? 0 : (uint64_t{1} << width) - 1;
  marisa::grimoire::vector::Vector<marisa::UInt32> values;
  values.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint64_t position = uint64_t{i} * width;
    const size_t unit = position / 64;
    const unsigned offset = position % 64;
    uint64_t value = Load64(units.data() + 8 * unit) >> offset;
    if (offset + width > 64) value |= Load64(units.data() + 8 * (unit + 1)) << (64 - offset);
    values[i] = static_cast<uint32_t>(value & value_mask);
  }
  FlatVector v;
  v.build(values);
  if (Written(v) != reader->Since(start)) return Fault("link extras do not match their values");
  extras->swap(v);
  return absl::OkStatus();
}

// Checks one trie and, through the links, the tries after it; `num_nodes`
// receives its node count.
absl::Status CheckTrie(ImageReader* reader, int depth, size_t* num_nodes) {
  const bool first = depth == 0;
  BitVector louds;
  absl::Status status = TakeBitVector(reader, "LOUDS bits", {true, first, true}, &louds);
  if (!status.ok()) return status;
  const size_t n = louds.num_1s();
  if (n == 0 || louds.size() != 2 * n + 2 || !louds[0] || louds[1]) {
    return Fault("LOUDS bits do not describe a tree");
  }
  // Node k is the k-th 1; its parent is the node whose run holds it, one less
  // than the number of 0s before it.
  size_t ones = 1, zeros = 1, root_children = 0;
  for (size_t i = 2; i < louds.size(); ++i) {
    if (!louds[i]) {
      ++zeros;
      continue;
    }
    if (zeros - 1 >= ones) return Fault("node ", ones, " comes before its parent");
    if (zeros == 1) ++root_children;
    ++ones;
  }

  BitVector terminals;
  status = TakeBitVector(reader, "terminal flags", {first, false, true}, &terminals);
  if (!status.ok()) return status;
  // Key ids select terminal nodes; only the first trie has keys.
  if (first ? terminals.size() != n + 1 || terminals[n] : !terminals.empty()) {
    return Fault("terminal flags do not match the nodes");
  }

  BitVector links;
  status = TakeBitVector(reader, "link flags", {true, false, false}, &links);
  if (!status.ok()) return status;
  if (links.size() != n || links[0]) return Fault("link flags do not match the nodes");

  absl::string_view bases;
  if (!reader->TakeVector(1, &bases)) return Fault("bases cut short");
  if (bases.size() != n) return Fault("bases do not match the nodes");

  FlatVector extras;
  status = TakeExtras(reader, links.num_1s(), &extras);
  if (!status.ok()) return status;

  absl::string_view tail;
  if (!reader->TakeVector(1, &tail)) return Fault("tail cut short");
  BitVector end_flags;
  status = TakeBitVector(reader, "tail end flags", {false, false, false}, &end_flags);
  if (!status.ok()) return status;
  if (!end_flags.empty()) {
    if (end_flags.size() != tail.size() || !end_flags[end_flags.size() - 1]) {
      return Fault("tail end flags do not end the tail");
    }
  } else if (!tail.empty() && tail.back() != '\0') {
    return Fault("tail text does not end in its terminator");
  }

  const bool has_next = links.num_1s() != 0 && tail.empty();
  size_t next_nodes = 0;
  if (has_next) {
    if (depth + 1 >= kMaxTries) return Fault("more than ", kMaxTries, " tries");
    status = CheckTrie(reader, depth + 1, &next_nodes);
    if (!status.ok()) return status;
  }

  absl::string_view cache;
  uint32_t num_l1_nodes, flags;
  if (!reader->TakeVector(kCacheEntrySize, &cache) || !reader->Take32(&num_l1_nodes) ||
      !reader->Take32(&flags)) {
    return Fault("cache cut short");
  }
  const size_t cache_size = cache.size() / kCacheEntrySize;
  if (cache_size == 0 || (cache_size & (cache_size - 1)) != 0) {
    return Fault("cache of ", cache_size, " entries");
  }
  if (num_l1_nodes != root_children) return Fault("root's child count does not match");
  try {
    marisa::grimoire::trie::Config config;
    config.parse(static_cast<int>(flags));
  } catch (const marisa::Exception&) {
    return Fault("configuration flags ", flags);
  }

  // A link names a tail offset, or a node of the next trie other than its root.
  auto link_of = [&](size_t node) {
    return static_cast<unsigned char>(bases[node]) | (uint64_t{extras[links.rank1(node)]} << 8);
  };
  for (size_t node = 1; node < n; ++node) {
    if (!links[node]) continue;
    const uint64_t link = link_of(node);
    if (has_next ? link == 0 || link >= next_nodes : link >= tail.size()) {
      return Fault("node ", node, " links outside the ", has_next ? "next trie" : "tail");
    }
  }

  // A cache entry short-cuts the step from a parent to one of its children.
  for (size_t i = 0; i < cache_size; ++i) {
    const char* entry = cache.data() + i * kCacheEntrySize;
    const uint32_t parent = Load32(entry), child = Load32(entry + 4), value = Load32(entry + 8);
    if (child == kUnusedCacheNode && parent == kUnusedCacheNode) continue;
    if (child == 0 || child >= n || parent != louds.select1(child) - child - 1) {
      return Fault("cache entry ", i, " names no parent and child");
    }
    const uint64_t extra = links[child] ? link_of(child) >> 8 : kNoExtra;
    if (extra > kNoExtra || value != (static_cast<unsigned char>(bases[child]) | (extra << 8))) {
      return Fault("cache entry ", i, " does not match its node");
    }
  }
  *num_nodes = n;
  return absl::OkStatus();
}

}  // namespace

absl::Status CheckTrieImage(absl::string_view image) {
  try {
    ImageReader reader(image);
    absl::string_view header;
    if (!reader.Take(sizeof(kHeader), &header) ||
        std::memcmp(header.data(), kHeader, sizeof(kHeader)) != 0) {
      return Fault("no header");
    }
    size_t num_nodes;
    absl::Status status = CheckTrie(&reader, 0, &num_nodes);
    if (!status.ok()) return status;
    if (reader.left() != 0) return Fault(reader.left(), " bytes after the trie");
    return absl::OkStatus();
  } catch (const marisa::Exception& e) {
    return Fault(e.what());
  } catch (const std::bad_alloc&) {
    return absl::ResourceExhaustedError("trie image: out of memory");
  }
}

absl::Status CheckBitVectorImage(absl::string_view image, BitVectorIndexes* indexes) {
  try {
    ImageReader reader(image);
    ImageBits bits;
    absl::Status status = TakeBits(&reader, "bit vector", &bits);
    if (!status.ok()) return status;
    if (reader.left() != 0) return Fault(reader.left(), " bytes after the bit vector");
    BitVector rebuilt;
    status = CheckBits(bits, "bit vector", bits.indexes, &rebuilt);
    if (!status.ok()) return status;
    if (indexes != nullptr) *indexes = bits.indexes;
    return absl::OkStatus();
  } catch (const marisa::Exception& e) {
    return Fault(e.what());
  } catch (const std::bad_alloc&) {
    return absl::ResourceExhaustedError("trie image: out of memory");
  }
}

absl::Status MapTrieImage(absl::string_view image, marisa::Trie* trie) {
  if (reinterpret_cast<uintptr_t>(image.data()) % 8 != 0) {
    return Fault("not at an 8-byte boundary");
  }
  absl::Status status = CheckTrieImage(image);
  if (!status.ok()) return status;
  try {
    marisa::Trie mapped;
    mapped.map(image.data(), image.size());
    trie->swap(mapped);
  } catch (const marisa::Exception& e) {
    return Fault(e.what());
  }
  return absl::OkStatus();
}

}  // namespace util
