/*
 * Encodes integers into an image of 64-bit words, writes it as a section and rebuilds it from a
 * stream. The vector constructor and the private one that Read uses both set data_, size_, params_
 * and region_ before BindNewReader, which depends on the first and third of these. Copying shares
 * the region but binds another reader, while moving hands over both. After Read the caller has to
 * pass its own element count to CheckElements before it calls Get.
 */
#include "speech/portable/fst/compact/shrunk_data_and_reader.h"

#include <fst/log.h>
#include <fst/util.h>

#include <cstring>
#include <utility>

#include "speech/portable/fst/compact/section_io.h"

namespace fst {

using speech::ReadLittleEndian;
using speech::WriteLittleEndian;

ShrunkDataAndReader::ShrunkDataAndReader(const std::vector<uint64_t>& values, int complexity) {
  // The defaults stay in place, so Write still gives a complete section with length 0. Get must
  // not be called, as there is no reader.
  if (values.empty()) return;
  std::vector<uint64_t> words;
  ShrunkArray::Write(values.data(), values.size(), complexity, params_, &words);
  region_.reset(MappedFile::Allocate(8 * words.size(), 8));
  if (!words.empty()) std::memcpy(region_->mutable_data(), words.data(), 8 * words.size());
  data_ = static_cast<const uint64_t*>(region_->data());
  size_ = words.size();
  BindNewReader();
}

// Members are initialised in the order of their declaration: data_ comes before region_, so region
// is still set when its data pointer is taken. Declaring region_ first would leave a null pointer
// to read through.
ShrunkDataAndReader::ShrunkDataAndReader(const uint64_t params[2],
                                         std::shared_ptr<MappedFile> region, uint64_t size)
    : data_(static_cast<const uint64_t*>(region->data())), size_(size), region_(std::move(region)) {
  params_[0] = params[0];
  params_[1] = params[1];
  BindNewReader();
}

void ShrunkDataAndReader::BindNewReader() {
  reader_.reset(ShrunkArray::Reader::New());
  reader_->Bind(data_, params_);
}

ShrunkDataAndReader::ShrunkDataAndReader(const ShrunkDataAndReader& other)
    : data_(other.data_), size_(other.size_), region_(other.region_) {
  params_[0] = other.params_[0];
  params_[1] = other.params_[1];
  // An array made from no values has no reader, and neither does its copy.
  if (other.reader_ != nullptr) BindNewReader();
}

ShrunkDataAndReader& ShrunkDataAndReader::operator=(const ShrunkDataAndReader& other) {
  // The temporary is an rvalue, so this calls the move assignment and not itself. The copy is
  // complete before any member of this object changes.
  if (this != &other) *this = ShrunkDataAndReader(other);
  return *this;
}

// The source keeps its pointer and size but no longer its reader or region, so afterwards it may
// only be assigned to or destroyed.
ShrunkDataAndReader::ShrunkDataAndReader(ShrunkDataAndReader&& other) noexcept
    : data_(other.data_),
      size_(other.size_),
      reader_(std::move(other.reader_)),
      region_(std::move(other.region_)) {
  params_[0] = other.params_[0];
  params_[1] = other.params_[1];
}

ShrunkDataAndReader& ShrunkDataAndReader::operator=(ShrunkDataAndReader&& other) noexcept {
  params_[0] = other.params_[0];
  params_[1] = other.params_[1];
  data_ = other.data_;
  size_ = other.size_;
  // The old reader goes before the old region, so it does not outlast the words it was bound to.
  reader_ = std::move(other.reader_);
  region_ = std::move(other.region_);
  return *this;
}

ShrunkDataAndReader::~ShrunkDataAndReader() = default;

const std::string& ShrunkDataAndReader::Type() {
  // Deliberately not freed, so that the name stays valid while static objects are being destroyed.
  static const std::string* const type = new std::string("shrunk");
  return *type;
}

bool ShrunkDataAndReader::CheckElements(uint64_t n, const std::string& source) const {
  const absl::Status status = ShrunkArray::CheckImage(data_, size_, params_, n);
  if (status.ok()) return true;
  LOG(ERROR) << "ShrunkDataAndReader: " << status.message() << " for " << n
             << " elements: " << source;
  return false;
}

bool ShrunkDataAndReader::Write(std::ostream& out) const {
  WriteLittleEndian<uint32_t>(out, kMagic);
  WriteLittleEndian<uint32_t>(out, 1);
  WriteLittleEndian<uint64_t>(out, 8 * size_);
  WriteLittleEndian<uint64_t>(out, params_[0]);
  WriteLittleEndian<uint64_t>(out, params_[1]);
  if (!AlignOutput(out)) {
    LOG(ERROR) << "ShrunkDataAndReader::Write: Alignment failed.";
    return false;
  }
  for (uint64_t i = 0; i < size_; ++i) WriteLittleEndian<uint64_t>(out, data_[i]);
  // The single writes above are not checked because a failed stream stays failed. Flushing first
  // brings out errors of bytes that were still buffered.
  out.flush();
  if (out.fail()) {
    LOG(ERROR) << "ShrunkDataAndReader::Write: Write failed.";
    return false;
  }
  return true;
}

absl::optional<ShrunkDataAndReader> ShrunkDataAndReader::Read(std::istream& in, bool memorymap,
                                                             const std::string& source,
                                                             bool aligned) {
  uint32_t magic = 0;
  if (!ReadLittleEndian(in, &magic)) {
    LOG(ERROR) << "ShrunkDataAndReader::Read: Read failed: " << source;
    return absl::nullopt;
  }
  const bool has_magic = magic == kMagic;
  uint64_t byte_length = 0, params[2] = {0, 0};
  const auto align = [&]() {
    if (AlignInput(in)) return true;
    LOG(ERROR) << "ShrunkDataAndReader::Read: Alignment failed: " << source;
    return false;
  };
  if (has_magic) {
    uint32_t version = 0;
    if (!ReadLittleEndian(in, &version) || version != 1) {
      LOG(ERROR) << "ShrunkDataAndReader::Read: Incorrect file version: " << source;
      return absl::nullopt;
    }
    // These reads need no checks of their own: a short one leaves the stream failed, and align()
    // then returns false.
    ReadLittleEndian(in, &byte_length);
    ReadLittleEndian(in, &params[0]);
    ReadLittleEndian(in, &params[1]);
    if (!align()) return absl::nullopt;
  } else {
    // The older layout: the four bytes belong to what follows.
    in.seekg(-4, std::ios::cur);
    // A stream that cannot seek may still take the four bytes back from its buffer, one at a time.
    if (!in) {
      in.clear();
      for (int i = 0; i < 4 && in; ++i) in.unget();
    }
    if (!in) {
      LOG(ERROR) << "ShrunkDataAndReader::Read: Read failed: " << source;
      return absl::nullopt;
    }
    if (aligned && !align()) return absl::nullopt;
    if (!ReadLittleEndian(in, &byte_length)) {
      LOG(ERROR) << "ShrunkDataAndReader::Read: Failed to read size of region: " << source;
      return absl::nullopt;
    }
    if (aligned && !align()) return absl::nullopt;
    // A failure here lasts until the stream is tested before mapping, also when no alignment is
    // asked.
    ReadLittleEndian(in, &params[0]);
    ReadLittleEndian(in, &params[1]);
    if (aligned && !align()) return absl::nullopt;
  }
  // A length that is not whole words, or longer than what is left, is
  // refused before anything is allocated or mapped.
  std::unique_ptr<MappedFile> region;
  // A length of 12 leaves region null and ends in the error below, while 0 is accepted and gives a
  // section without words.
  if (in && byte_length % 8 == 0) region = speech::MapBounded(in, memorymap, source, byte_length);
  if (region == nullptr || in.fail()) {
    LOG(ERROR) << "ShrunkDataAndReader::Read: Read failed: " << source;
    return absl::nullopt;
  }
  return ShrunkDataAndReader(params, std::shared_ptr<MappedFile>(std::move(region)),
                             byte_length / 8);
}

}  // namespace fst
