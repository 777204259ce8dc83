/*
 * Builds, saves and loads a bit vector held as 64-bit words with a rank index over them. The
 * constructor from bools packs its bits and delegates to the one taking words, and Read ends there
 * too once its checks pass, so the index is rebuilt on loading and never stored. The words sit
 * behind a shared pointer, which keeps their address fixed for bits_ and the index when a store is
 * copied.
 */
#include "speech/portable/fst/compact/bit_vector_arc_type_store.h"

#include <limits>
#include <utility>

#include "speech/portable/fst/compact/section_io.h"

namespace speech {

BitVectorArcTypeStore::BitVectorArcTypeStore()
    : words_(std::make_shared<const std::vector<uint64_t>>()), bits_(words_->data()) {}

BitVectorArcTypeStore::BitVectorArcTypeStore(const std::vector<bool>& bits)
    : BitVectorArcTypeStore(
          [&bits] {
            // Rounds up: 65 bits take 2 words, and bit 64 becomes bit 0 of word 1.
            std::vector<uint64_t> words((bits.size() + 63) / 64, 0);
            for (size_t i = 0; i < bits.size(); ++i) {
              if (bits[i]) words[i / 64] |= uint64_t{1} << (i % 64);
            }
            return words;
          }(),
          bits.size()) {}

BitVectorArcTypeStore::BitVectorArcTypeStore(std::vector<uint64_t> words, uint64_t num_bits)
    : num_bits_(num_bits),
      words_(std::make_shared<const std::vector<uint64_t>>(std::move(words))),
      bits_(words_->data()) {
  // Without bits there is no index, and Rank1 then answers 0.
  if (num_bits_ > 0) {
    index_ = std::make_shared<const fst::BitmapIndex>(words_->data(), num_bits_,
                                                      /*enable_select_0_index=*/false,
                                                      /*enable_select_1_index=*/false);
  }
}

bool BitVectorArcTypeStore::Write(std::ostream& out) const {
  WriteLittleEndian<uint64_t>(out, kMagic);
  WriteLittleEndian<uint8_t>(out, 1);
  WriteLittleEndian<uint64_t>(out, num_bits_);
  WriteLittleEndian<uint64_t>(out, words_->size());
  for (uint64_t word : *words_) WriteLittleEndian<uint64_t>(out, word);
  return !out.fail();
}

absl::optional<BitVectorArcTypeStore> BitVectorArcTypeStore::Read(std::istream& in) {
  uint64_t magic, num_bits, num_words;
  uint8_t version;
  if (!ReadLittleEndian(in, &magic) || magic != kMagic) return absl::nullopt;
  if (!ReadLittleEndian(in, &version) || version != 1) return absl::nullopt;
  if (!ReadLittleEndian(in, &num_bits) || !ReadLittleEndian(in, &num_words)) {
    return absl::nullopt;
  }
  // The rank index keeps 32-bit counts and reads ceil(n / 64) words.
  if (num_bits > std::numeric_limits<uint32_t>::max() || num_words != (num_bits + 63) / 64) {
    return absl::nullopt;
  }
  // The check above limits num_words to 2^26, so the byte count is at most 2^29 and cannot
  // overflow.
  std::unique_ptr<fst::MappedFile> region =
      MapBounded(in, /*memory_map=*/false, /*source=*/"", 8 * num_words);
  if (region == nullptr || !in) return absl::nullopt;
  std::vector<uint64_t> words(num_words);
  const auto* bytes = static_cast<const unsigned char*>(region->data());
  for (uint64_t w = 0; w < num_words; ++w) {
    // Assembling each word from its lowest byte up gives the same value whatever the host's byte
    // order.
    for (int b = 0; b < 8; ++b) words[w] |= uint64_t{bytes[8 * w + b]} << (8 * b);
  }
  // A nonzero remainder implies at least one word, so back() is valid. With 70 bits the shift by 6
  // leaves bits 6 to 63 of the last word, which must be clear.
  if (num_bits % 64 != 0 && (words.back() >> (num_bits % 64)) != 0) return absl::nullopt;
  return BitVectorArcTypeStore(std::move(words), num_bits);
}

}  // namespace speech
