/*
 * Packs integers into bit fields of one shared width, the smallest that holds the largest value.
 * Build packs a span and Load takes a persisted image; both work on locals and set the fields only
 * after their checks pass, so a failure keeps the earlier contents. Persist writes count, width
 * and padded words, the layout Load reads.
 */
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"

#include <algorithm>
#include <cstring>

#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input::engine::hmm {
namespace {

// Every record's stream holds fewer than 2^32 bits.
constexpr uint64_t kMaxBits = uint64_t{1} << 32;

}  // namespace

template <int W>
uint64_t FlatVector<W>::WordBytes(uint64_t count, uint32_t width) {
  // Rounds up to whole words: with W = 32, five 7-bit values take 35 bits, so two words or 8
  // bytes.
  return (count * width + W - 1) / W * sizeof(Word);
}

template <int W>
bool FlatVector<W>::Build(absl::Span<const Word> values) {
  Word largest = 0;
  for (Word v : values) largest = std::max(largest, v);
  // A largest value of 5 gives width 3; all zeros or no values give 0 and need no words. Testing
  // width < W first avoids an undefined shift by W.
  uint32_t width = 0;
  while (width < W && (largest >> width) != 0) ++width;
  if (values.size() > UINT32_MAX || uint64_t{values.size()} * width >= kMaxBits) return false;

  const uint64_t bytes = WordBytes(values.size(), width);
  MemoryChunk words;
  char* out = nullptr;
  if (bytes != 0) {
    if (!words.Resize(bytes) || (out = words.GetBasePointer()) == nullptr) return false;
    // Packing ORs into words that neighbouring values share, so they must start as zero.
    std::memset(out, 0, bytes);
  }
  if (width != 0) {
    auto or_into = [out](uint64_t i, Word bits) {
      Word word;
      std::memcpy(&word, out + i * sizeof(Word), sizeof(Word));
      word |= bits;
      std::memcpy(out + i * sizeof(Word), &word, sizeof(Word));
    };
    for (uint64_t i = 0; i < values.size(); ++i) {
      const uint64_t bit = i * width;
      const uint32_t shift = bit % W;
      or_into(bit / W, values[i] << shift);
      // With W = 32 and width 7, value 4 starts at bit 28: four bits go into word 0 and three into
      // word 1.
      if (shift + width > W) or_into(bit / W + 1, values[i] >> (W - shift));
    }
  }
  vector_size_ = static_cast<uint32_t>(values.size());
  bit_width_ = width;
  mask_ = width == W ? ~Word{0} : (Word{1} << width) - 1;
  words_ = std::move(words);
  data_ = words_.GetConstBasePointer();
  return true;
}

template <int W>
uint64_t FlatVector<W>::Load(const MemoryChunk& chunk) {
  const char* base = chunk.GetConstBasePointer();
  const uint64_t size = chunk.GetSize();
  uint64_t cursor = 0;
  uint32_t count = 0;
  uint32_t width = 0;
  if (!buffer_utils::ReadFromPtr(base, size, sizeof(count), &cursor, &count) ||
      !buffer_utils::ReadFromPtr(base, size, sizeof(width), &cursor, &width) || width > W ||
      uint64_t{count} * width >= kMaxBits) {
    return 0;
  }
  const uint64_t bytes = WordBytes(count, width);
  const uint64_t record = cursor + bytes + buffer_utils::FillSize(bytes, 8);
  MemoryChunk words;
  // The size check includes the padding, so an image cut inside it is refused.
  if (record > size || !buffer_utils::GetSubMemoryChunk(chunk, bytes, &cursor, &words)) return 0;

  vector_size_ = count;
  bit_width_ = width;
  mask_ = width == W ? ~Word{0} : (Word{1} << width) - 1;
  words_ = std::move(words);
  data_ = words_.GetConstBasePointer();
  return record;
}

template <int W>
bool FlatVector<W>::Persist(StoragePersisterInterface* persister) const {
  return persister != nullptr && persister->Append(&vector_size_, sizeof(vector_size_)) &&
         persister->Append(&bit_width_, sizeof(bit_width_)) &&
         buffer_utils::PersistMemoryChunkAligned(words_, 8, persister);
}

template <int W>
uint64_t FlatVector<W>::GetSerializedSizeInBytes() const {
  const uint64_t bytes = words_.GetSize();
  // The 8 is the count and width, four bytes each.
  return 8 + bytes + buffer_utils::FillSize(bytes, 8);
}

template class FlatVector<32>;
template class FlatVector<64>;

}  // namespace i18n_input::engine::hmm
