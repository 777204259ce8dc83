/*
 * Loads packed arrays from a reader, either pointing into the reader's memory or copying the
 * cells. LoadApproxArray reads the type, creates that kind and calls its virtual Load; the base
 * Load checks the header before it touches the cells, then optionally locks them and reads the
 * trailing fields. An array read in place does not own its cells, so the reader's memory must
 * outlive it. Release undoes a load and serves both the destructor and a repeated Load.
 */
#include "nlp/approx_map/var_width_array.h"

#include <sys/mman.h>

#include <cstring>

#include "absl/flags/flag.h"

// Looked up on each load, so a change affects arrays loaded afterwards and not those already in
// memory.
ABSL_FLAG(bool, approx_map_mlock_varwidtharray, false,
          "Lock the cells of loaded approximate-map arrays into memory.");

namespace nlp {

namespace {

// Reads one header field; a short read refuses the array.
template <typename T>
bool ReadHeaderField(approx_map::InputReader* reader, T* value, const char* name) {
  if (approx_map::ReadField(reader, value)) return true;
  LOG(WARNING) << "Failed to read the VarWidthArray field " << name << ".";
  return false;
}

}  // namespace

VarWidthArray::~VarWidthArray() { Release(); }

void VarWidthArray::Release() {
  // Unlocking comes first, while data_ still points at live memory: resetting owned_ frees the
  // cells when they were copied.
  if (data_ != nullptr && locked_) munlock(data_, 8 * cells_);
  locked_ = false;
  data_ = nullptr;
  owned_.reset();
  borrowed_ = false;
}

bool VarWidthArray::Load(approx_map::InputReader* reader, int padding_factor) {
  CHECK(reader != nullptr);
  // Must precede the header reads, because Release takes the length to unlock from the old cells_.
  Release();
  if (!ReadHeaderField(reader, &addresses_, "addresses_") ||
      !ReadHeaderField(reader, &width_, "width_") ||
      !ReadHeaderField(reader, &cells_, "cells_") ||
      !ReadHeaderField(reader, &cell_width_, "cell_width_")) {
    return false;
  }
  cell_mask_ = uint64_t{cell_width_} - 1;
  if (!ReadHeaderField(reader, &log_cell_width_, "log_cell_width_")) return false;
  // 28 is the header without the type word: 8 + 4 + 8 + 4 + 4. The type has its own padding in
  // LoadApproxArray.
  if (!approx_map::SkipPadding(reader, 28, padding_factor)) return false;

  // Refuse what would make an entry read leave the cells.
  if (cell_width_ != 64 || log_cell_width_ != 6) {
    LOG(WARNING) << "Unsupported VarWidthArray cells: width " << cell_width_ << ", log width "
                 << log_cell_width_;
    return false;
  }
  if (width_ < 1 || width_ > 64) {
    LOG(WARNING) << "Invalid VarWidthArray entry width: " << width_;
    return false;
  }
  // Dividing the bytes left avoids overflow: 2^61 cells times 8 would wrap to 0 and pass. It also
  // keeps data_size below from wrapping.
  if (cells_ > reader->GetNumAvailableBytes() / 8) {
    LOG(WARNING) << "VarWidthArray cells exceed the data: " << cells_;
    return false;
  }
  // The products need 128 bits, as 2^61 entries of 8 bits would wrap to 0 in 64. Two cells hold
  // 128 bits, so 16 entries of 8 bits fit and 17 do not.
  if (static_cast<unsigned __int128>(addresses_) * width_ >
      static_cast<unsigned __int128>(cells_) * 64) {
    LOG(WARNING) << "VarWidthArray entries exceed its cells: " << addresses_ << " x " << width_
                 << " bits in " << cells_ << " cells";
    return false;
  }

  const uint64_t data_size = 8 * cells_;
  if (reader->SupportUseDataInPlace()) {
    if (padding_factor == 1) {
      // Padding to multiples of 1 aligns nothing, so the filler follows the memory address: a
      // remainder of 5 skips 3 bytes.
      const auto address = reinterpret_cast<uintptr_t>(reader->GetCurrent());
      if (address % 8 != 0 && !reader->Advance(8 - address % 8)) return false;
    }
    data_ = reader->GetCurrent();
    borrowed_ = true;
    // This can still fail after the check of cells_, since the filler skipped above has used up
    // some of the bytes counted there.
    if (!reader->Advance(data_size)) {
      data_ = nullptr;
      borrowed_ = false;
      return false;
    }
  } else {
    owned_.reset(new uint64_t[cells_ + 1]());
    if (!reader->Read(owned_.get(), data_size)) {
      LOG(WARNING) << "Failed to read the VarWidthArray cells.";
      owned_.reset();
      return false;
    }
    data_ = reinterpret_cast<const uint8_t*>(owned_.get());
  }

  // Locking is optional: when it fails the array still loads, and locked_ stays false so that
  // Release does not unlock it.
  if (absl::GetFlag(FLAGS_approx_map_mlock_varwidtharray) && data_size > 0) {
    const int rc = mlock(data_, data_size);
    if (rc == 0) {
      locked_ = true;
      LOG_FIRST_N(INFO, 1) << "mlock'ed varwidtharray data successfully.";
    } else {
      // Once per process: every array of a model fails the same way.
      LOG_FIRST_N(ERROR, 1) << "Unable to mlock filter data: " << rc;
    }
  }

  // Get applies the stored mask_, not one derived from width_, so entries can be read only once
  // these fields are in.
  if (!ReadHeaderField(reader, &padding_, "padding_") ||
      !ReadHeaderField(reader, &mask_, "mask_") || !ReadHeaderField(reader, &ones_, "ones_")) {
    return false;
  }
  return approx_map::SkipPadding(reader, data_size + 20, padding_factor);
}

bool FastApproxVarWidthArray::Load(approx_map::InputReader* reader, int padding_factor) {
  // The base load runs first because width() is known only after the header is read.
  if (!VarWidthArray::Load(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load ApproxArray.";
    return false;
  }
  if (width() > 56) {
    LOG(WARNING) << "Addresses are too large to read via ReadFast.";
    return false;
  }
  return true;
}

std::unique_ptr<ApproxArray> LoadApproxArray(approx_map::InputReader* reader,
                                             int padding_factor) {
  CHECK(reader != nullptr);
  uint32_t type = 0;
  if (!approx_map::ReadField(reader, &type) || !approx_map::SkipPadding(reader, 4, padding_factor)) {
    LOG(WARNING) << "Failed to read the ApproxArray type.";
    return nullptr;
  }
  std::unique_ptr<ApproxArray> array;
  switch (type) {
    case ApproxArray::kVarWidth:
      array = std::make_unique<ApproxVarWidthArray>();
      break;
    case ApproxArray::kFastVarWidth:
      array = std::make_unique<FastApproxVarWidthArray>();
      break;
    case ApproxArray::kBitArray:
      array = std::make_unique<ApproxBitArray>();
      break;
    default:
      LOG(WARNING) << "Unrecognized array type.";
      return nullptr;
  }
  if (!array->Load(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load the ApproxArray of type " << type << ".";
    return nullptr;
  }
  return array;
}

}  // namespace nlp
