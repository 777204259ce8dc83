/*
 * Wraps marisa's rank/select vector so that library exceptions become return values and its image
 * can be stored in a length-prefixed record. Bits are pushed, then built, which also writes the
 * image that Persist later copies out. Load takes the other path: it finds the image in a chunk,
 * checks it, and maps the bits over those bytes. The index flags guard each query, and the loaded
 * flag blocks changes to mapped bits.
 */
#include "i18n/input/engine/lib/internal/bit_vector.h"

#include <glog/logging.h>
#include <marisa/exception.h>
#include <marisa/grimoire/io/mapper.h>
#include <marisa/grimoire/io/writer.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <utility>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "util/marisa/trie_image.h"

namespace i18n_input {
namespace engine {

BitVector::BitVector(BitVector&& other) noexcept { *this = std::move(other); }

BitVector& BitVector::operator=(BitVector&& other) noexcept {
  if (this != &other) {
    image_ = std::move(other.image_);
    bits_.swap(other.bits_);
    // After the swap the source holds this vector's old bits, which may point into the image just
    // replaced. Clearing them leaves the source empty and able to take new bits.
    marisa::grimoire::vector::BitVector().swap(other.bits_);
    has_rank_ = std::exchange(other.has_rank_, false);
    has_select0_ = std::exchange(other.has_select0_, false);
    has_select1_ = std::exchange(other.has_select1_, false);
    loaded_ = std::exchange(other.loaded_, false);
  }
  return *this;
}

bool BitVector::push_back(bool bit) {
  if (loaded_) return false;
  try {
    bits_.push_back(bit);
  } catch (const marisa::Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Dropped only after the bit was added, so a failed push keeps the image that still matches the
  // bits.
  image_.Free();
  return true;
}

bool BitVector::build(bool enables_select0, bool enables_select1) {
  if (loaded_) return false;
  // Freed before the build, so a failure cannot leave an image of earlier bits to be persisted.
  image_.Free();
  try {
    bits_.build(enables_select0, enables_select1);
  } catch (const marisa::Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  has_rank_ = true;
  has_select0_ = enables_select0;
  has_select1_ = enables_select1;
  WriteToMemoryChunk(&image_);
  return image_.GetSize() != 0;
}

size_t BitVector::rank1(size_t i) const {
  // The library reads the word that holds bit i, even for i = size().
  if (!has_rank_) return 0;
  return i < size() ? bits_.rank1(i) : num_1s();
}

size_t BitVector::select0(size_t i) const {
  return has_select0_ && i < num_0s() ? bits_.select0(i) : size();
}

size_t BitVector::select1(size_t i) const {
  return has_select1_ && i < num_1s() ? bits_.select1(i) : size();
}

uint64_t BitVector::Load(const MemoryChunk& chunk) {
  uint64_t cursor = 0;
  MemoryChunk image;
  // The window reader may skip a fill that runs past the chunk, hence the cursor check. With an
  // image of 12 bytes the record takes 8 + 12 + 4 = 24, and a chunk of 20 is refused.
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor, &image) ||
      cursor > chunk.GetSize() || image.GetSize() == 0) {
    return 0;
  }
  const char* data = image.GetConstBasePointer();
  if (reinterpret_cast<uintptr_t>(data) % 8 != 0) {
    LOG(WARNING) << "Bit vector image not at an 8-byte boundary";
    return 0;
  }
  util::BitVectorIndexes indexes;
  const absl::Status checked =
      util::CheckBitVectorImage(absl::string_view(data, image.GetSize()), &indexes);
  if (!checked.ok()) {
    LOG(WARNING) << "Refusing a bit vector: " << checked.message();
    return 0;
  }
  // Mapped into a local first: every step that can fail comes before the members change, so a
  // refused record leaves the vector as it was.
  marisa::grimoire::vector::BitVector mapped;
  try {
    marisa::grimoire::io::Mapper mapper;
    mapper.open(data, image.GetSize());
    mapped.map(mapper);
  } catch (const marisa::Exception& e) {
    LOG(WARNING) << "Refusing a bit vector: " << e.what();
    return 0;
  }
  image_ = std::move(image);
  bits_.swap(mapped);
  // The flags come from the indexes found in the image, so a select that was not built answers
  // size() after loading too.
  has_rank_ = indexes.rank;
  has_select0_ = indexes.select0;
  has_select1_ = indexes.select1;
  loaded_ = true;
  return cursor;
}

bool BitVector::Persist(StoragePersisterInterface* persister) const {
  return persister != nullptr && image_.GetSize() != 0 &&
         buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(image_, 8, persister);
}

uint64_t BitVector::GetSerializedSizeInBytes() const {
  const uint64_t length = image_.GetSize();
  // The same sum as the cursor Load returns: an image of 12 bytes gives 8 + 12 + 4 = 24.
  return length == 0 ? 0 : 8 + length + buffer_utils::FillSize(length, 8);
}

void BitVector::WriteToMemoryChunk(MemoryChunk* out) const {
  std::string bytes;
  try {
    std::ostringstream stream;
    marisa::grimoire::io::Writer writer;
    writer.open(stream);
    bits_.write(writer);
    bytes = stream.str();
  } catch (const marisa::Exception&) {
    out->Free();
    return;
  } catch (const std::bad_alloc&) {
    out->Free();
    return;
  }
  if (!out->Resize(bytes.size()) || out->GetBasePointer() == nullptr) {
    out->Free();
    return;
  }
  std::memcpy(out->GetBasePointer(), bytes.data(), bytes.size());
}

}  // namespace engine
}  // namespace i18n_input
