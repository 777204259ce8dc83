/*
 * Ties an Elias-Fano decoder to the bytes it reads. Building encodes the values, copies the
 * resulting image into a region of its own and opens a decoder on that copy, while Read opens one
 * on a region obtained from the stream. Either way region and decoder end up in one shared
 * constant Impl, to which the queries forward, and Write emits the image unchanged behind its
 * header.
 */
#include "speech/portable/fst/compact/elias_fano_array.h"

#include <fst/log.h>
#include <fst/mapped-file.h>
#include <fst/util.h>

#include <cstring>
#include <utility>

#include "speech/portable/fst/compact/section_io.h"

namespace speech {

// Keeps the bytes alive as long as the decoder pointing into them. Moving the region's pointer in
// does not move the bytes, so a decoder made beforehand stays valid.
struct EliasFanoArray::Impl {
  Impl(std::unique_ptr<fst::MappedFile> r, const elias_fano::Decoder& d)
      : region(std::move(r)), decoder(d) {}

  std::unique_ptr<fst::MappedFile> region;
  elias_fano::Decoder decoder;  // reads the region in place
};

// Encodes an empty list instead of leaving impl_ null, so an empty array can be written and
// searched like any other.
EliasFanoArray::EliasFanoArray() : EliasFanoArray({}, false) {}

EliasFanoArray::EliasFanoArray(absl::Span<const uint64_t> values, bool all_indexes) {
  elias_fano::Encoder2 encoder(all_indexes ? elias_fano::Options::ALL : elias_fano::Options::ONES,
                               elias_fano::Options::VERSION3);
  // One value at a time, so that a value smaller than its predecessor is
  // refused alone.
  for (const uint64_t& value : values) encoder.Append(absl::MakeConstSpan(&value, 1));
  const absl::Span<const uint8_t> image = encoder.Finalize();
  // The span does not own its bytes, so they are copied to a region that can outlive the encoder.
  std::unique_ptr<fst::MappedFile> region(fst::MappedFile::Allocate(image.size(), 16));
  std::memcpy(region->mutable_data(), image.data(), image.size());
  absl::StatusOr<elias_fano::Decoder> decoder = elias_fano::Decoder::Make(
      {static_cast<const uint8_t*>(region->data()), image.size()});
  // The encoder's own image: a refusal is a programming error.
  if (!decoder.ok()) LOG(FATAL) << "EliasFanoArray: own image refused: " << decoder.status();
  impl_ = std::make_shared<const Impl>(std::move(region), *decoder);
  // Points into the shared Impl on the heap, so the pointer stays right in copies of the array.
  decoder_ = &impl_->decoder;
}

EliasFanoArray::EliasFanoArray(std::shared_ptr<const Impl> impl)
    : impl_(std::move(impl)), decoder_(&impl_->decoder) {}

// impl_ is null only after the array has been moved from; such an array reports no elements.
uint32_t EliasFanoArray::Size() const { return impl_ ? impl_->decoder.size() : 0; }

uint64_t EliasFanoArray::Get(uint32_t i) const { return impl_->decoder.Get(i); }

std::pair<uint64_t, uint64_t> EliasFanoArray::GetPair(uint32_t i) const {
  return impl_->decoder.GetPair(i);
}

// In 3, 5, 5, 9 the value 5 gives index 1, 6 gives 3 and 10 gives 4, the size. A caller looking
// for an exact match must therefore test for the size before calling Get.
uint32_t EliasFanoArray::LowerBound(uint64_t value) const {
  return impl_->decoder.LowerBound(value);
}

uint64_t EliasFanoArray::StorageBytes() const {
  return impl_ ? impl_->decoder.RawBytes().size() : 0;
}

bool EliasFanoArray::Write(std::ostream& out) const {
  const absl::Span<const uint8_t> image = impl_->decoder.RawBytes();
  WriteLittleEndian<uint64_t>(out, kMagic);
  WriteLittleEndian<uint8_t>(out, 1);
  WriteLittleEndian<uint64_t>(out, image.size());
  // The stored length leaves out this padding. The header takes 8 + 1 + 8 = 17 bytes, so a section
  // starting at position 0 has its image at 32.
  if (!fst::AlignOutput(out)) return false;
  out.write(reinterpret_cast<const char*>(image.data()), image.size());
  return true;
}

absl::optional<EliasFanoArray> EliasFanoArray::Read(std::istream& in, bool memory_map,
                                                    const std::string& file_name) {
  uint64_t magic, length;
  uint8_t version;
  if (!ReadLittleEndian(in, &magic) || magic != kMagic) return absl::nullopt;
  if (!ReadLittleEndian(in, &version) || version != 1) return absl::nullopt;
  // Skips the padding by stream position, so a section must start at the same offset modulo 16 as
  // when it was written.
  if (!ReadLittleEndian(in, &length) || !fst::AlignInput(in)) return absl::nullopt;
  std::unique_ptr<fst::MappedFile> region = MapBounded(in, memory_map, file_name, length);
  if (region == nullptr || !in) return absl::nullopt;
  absl::StatusOr<elias_fano::Decoder> decoder = elias_fano::Decoder::Make(
      {static_cast<const uint8_t*>(region->data()), static_cast<size_t>(length)});
  // Here the image is outside input, so a refusal is an ordinary failed read and not fatal as in
  // the constructor.
  if (!decoder.ok()) return absl::nullopt;
  return EliasFanoArray(std::make_shared<const Impl>(std::move(region), *decoder));
}

}  // namespace speech
