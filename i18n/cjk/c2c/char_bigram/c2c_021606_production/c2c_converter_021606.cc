/*
 * Loads four lookup tables from a table of contents and rewrites text with them, putting each
 * character at the offset it had in the input. LoadTables() has to finish before Convert() runs,
 * and both ways of building a converter call it. Convert() picks the two tables of one direction
 * and steps through the bytes, trying a pair first, then a single character, then a plain copy.
 */
#include "i18n/cjk/c2c/char_bigram/c2c_021606_production/c2c_converter_021606.h"

#include <cstring>

#include "i18n/cjk/c2c/char_bigram/c2c_021606_production/c2c_assert.h"

namespace c2c_021606_production {
namespace {

constexpr size_t kCharBytes = 3;
constexpr size_t kPairBytes = 6;

// In UTF-8, the bytes after the first one of a character have 10 as their top bits.
bool IsContinuationByte(char c) { return (c & 0xC0) == 0x80; }

// The length of the character at in[i]: its first byte and the
// continuation bytes after it (stopping at the end).
size_t CharLength(const char* in, size_t in_len, size_t i) {
  // Starting at 1 makes the walk in Convert() advance even when in[i] is itself a stray
  // continuation byte.
  size_t length = 1;
  while (i + length < in_len && IsContinuationByte(in[i + length])) ++length;
  return length;
}

}  // namespace

C2CConverter021606::C2CConverter021606(const char* /*unused*/) {
  LoadTables(c2c_dictionary_create());
}

std::unique_ptr<C2CConverter021606> C2CConverter021606::CreateFromToc(
    const FileToc* toc) {
  // The default constructor is private, so std::make_unique could not call it.
  std::unique_ptr<C2CConverter021606> converter(new C2CConverter021606);
  converter->LoadTables(toc);
  return converter;
}

void C2CConverter021606::LoadTables(const FileToc* toc) {
  C2C_ASSERT(toc != nullptr, "toc != nullptr");
  for (; toc->name != nullptr; ++toc) {
    Slot slot;
    if (std::strcmp(toc->name, kSc2tcUnigramName) == 0) {
      slot = kSc2tcUnigram;
    } else if (std::strcmp(toc->name, kSc2tcBigramName) == 0) {
      slot = kSc2tcBigram;
    } else if (std::strcmp(toc->name, kTc2scUnigramName) == 0) {
      slot = kTc2scUnigram;
    } else if (std::strcmp(toc->name, kTc2scBigramName) == 0) {
      slot = kTc2scBigram;
    } else {
      C2C_ASSERT(false, "false");
      // Not reached, since the assertion aborts; it shows that slot is never read unset.
      continue;
    }
    tables_[slot] = SortedArrayBT::CreateSortedArray(
        toc->data, static_cast<size_t>(toc->size));
    // Lookups pass keys and take values of exactly these sizes.
    const size_t size =
        slot == kSc2tcUnigram || slot == kTc2scUnigram ? kCharBytes
                                                       : kPairBytes;
    // Convert() passes pointers into its own buffers and steps by 3 or 6 bytes, so a 6-byte value
    // from a single-character slot could run past the end of out.
    C2C_ASSERT(tables_[slot]->key_bytes() == size &&
                   tables_[slot]->value_bytes() == size,
               "key and value sizes fit the table's slot");
  }
  C2C_ASSERT(tables_[kSc2tcUnigram] && tables_[kSc2tcBigram] &&
                 tables_[kTc2scUnigram] && tables_[kTc2scBigram],
             "sc2tc_unigram_loaded && sc2tc_bigram_loaded && "
             "tc2sc_unigram_loaded && tc2sc_bigram_loaded");
}

bool C2CConverter021606::Convert(const char* in, size_t in_len, char* out,
                                 size_t* out_len,
                                 C2CDirection direction) const {
  // *out_len is the capacity on entry and the written length on success; a failure leaves it
  // unchanged.
  if (*out_len < in_len) return false;
  const SortedArrayBT* unigrams;
  const SortedArrayBT* bigrams;
  if (direction == SC2TC) {
    unigrams = tables_[kSc2tcUnigram].get();
    bigrams = tables_[kSc2tcBigram].get();
  } else if (direction == TC2SC) {
    unigrams = tables_[kTc2scUnigram].get();
    bigrams = tables_[kTc2scBigram].get();
  } else {
    return false;
  }
  *out_len = in_len;
  const auto* key = reinterpret_cast<const unsigned char*>(in);
  auto* value = reinterpret_cast<unsigned char*>(out);
  size_t i = 0;
  while (i < in_len) {
    const size_t length = CharLength(in, in_len, i);
    if (length != kCharBytes) {
      std::memcpy(out + i, in + i, length);
      i += length;
      continue;
    }
    // Both characters must be whole, which keeps the six-byte key and value within in_len. In 头头发,
    // with only 头发 listed as a pair, offset 0 misses and converts one 头, then the pair is found at
    // offset 3.
    if (in_len - i >= kPairBytes &&
        CharLength(in, in_len, i + kCharBytes) == kCharBytes &&
        bigrams->GetValueByteAligned(key + i, value + i)) {
      i += kPairBytes;
      continue;
    }
    // A failed lookup writes nothing, so the missed pair needs no undoing, and a character without
    // a row is copied.
    if (!unigrams->GetValueByteAligned(key + i, value + i)) {
      std::memcpy(out + i, in + i, kCharBytes);
    }
    i += kCharBytes;
  }
  return true;
}

REGISTER_C2C_CONVERTER("C2CConverter021606", C2CConverter021606);

}  // namespace c2c_021606_production
