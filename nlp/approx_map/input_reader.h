// The byte reader every approximate-map loader takes, and the padding rule
// of the stored form.
//
// Approximate maps (the language model's n-gram map, string maps) are read
// from memory in place. Loaders read fixed-size little-endian fields through
// an InputReader and, after every item, skip the filler that pads it to a
// multiple of the padding factor p counted from the reader's start.
// Short data never aborts here: every read reports false and the loader
// decides.

#ifndef NLP_APPROX_MAP_INPUT_READER_H_
#define NLP_APPROX_MAP_INPUT_READER_H_

#include <cstdint>
#include <cstring>
#include <string>

namespace nlp {
namespace approx_map {

class InputReader {
 public:
  virtual ~InputReader() = default;

  // Copies the next `n` bytes to `dest` and moves on; false (and no move)
  // when fewer are left.
  virtual bool Read(void* dest, uint64_t n) = 0;
  // The same into `dest`, which is resized to `n`.
  virtual bool ReadToString(std::string* dest, uint64_t n) = 0;
  virtual uint64_t GetNumAvailableBytes() const = 0;
  virtual uint64_t GetNumLoadedBytes() const = 0;
  // Skips `n` bytes; false (and no move) when fewer are left.
  virtual bool Advance(uint64_t n) = 0;
  // Whether loaders may keep pointers to the reader's memory.
  virtual bool SupportUseDataInPlace() const = 0;
  // The next unread byte.
  virtual const uint8_t* GetCurrent() const = 0;
};

// Reads a caller's memory block, which must outlive every map that keeps
// pointers into it. Owns nothing.
class MemReader : public InputReader {
 public:
  // A null `data` gives a reader with no bytes.
  MemReader(const void* data, uint64_t size);

  bool Read(void* dest, uint64_t n) override;
  bool ReadToString(std::string* dest, uint64_t n) override;
  uint64_t GetNumAvailableBytes() const override { return available_; }
  uint64_t GetNumLoadedBytes() const override { return loaded_; }
  bool Advance(uint64_t n) override;
  bool SupportUseDataInPlace() const override { return true; }
  const uint8_t* GetCurrent() const override { return current_; }

 private:
  const uint8_t* current_;
  uint64_t available_;
  uint64_t loaded_ = 0;
};

// Filler after an item of `item_size` bytes that started at a multiple of
// `padding_factor` (>= 1): (p - k mod p) mod p.
inline uint64_t PaddingBytes(uint64_t item_size, int padding_factor) {
  const uint64_t p = static_cast<uint64_t>(padding_factor);
  return (p - item_size % p) % p;
}

// Skips the filler after an item of `item_size` bytes.
inline bool SkipPadding(InputReader* reader, uint64_t item_size, int padding_factor) {
  const uint64_t skip = PaddingBytes(item_size, padding_factor);
  return skip == 0 || reader->Advance(skip);
}

// Reads one little-endian field of type T.
template <typename T>
bool ReadField(InputReader* reader, T* value) {
  return reader->Read(value, sizeof(T));
}

// Reads a little-endian 64-bit word at any address.
inline uint64_t LoadWord(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

}  // namespace approx_map
}  // namespace nlp

#endif  // NLP_APPROX_MAP_INPUT_READER_H_
