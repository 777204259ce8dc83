// Reads arbitrary bytes as a file of each split compact FST type, with the
// reader the FST registry calls, and when a type accepts them reads every
// state, final weight and arc, through the type's own arc iterator and
// through the cached generic one. Any input must end in a refusal or complete
// reads: never a crash, a read outside the file's bytes or an endless loop.
#include <fst/fst.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "speech/portable/fst/compact/split_compact_fst.h"

namespace {

template <class CompactFst>
void ReadAll(const std::string& bytes) {
  std::istringstream in(bytes);
  std::unique_ptr<CompactFst> f(CompactFst::Read(in, fst::FstReadOptions("fuzz")));
  if (f == nullptr) return;
  const fst::Fst<fst::StdArc>& generic = *f;
  size_t budget = 1 << 16;
  for (fst::StdArc::StateId s = 0; s < f->NumStates() && budget > 0; ++s) {
    f->Final(s);
    for (fst::ArcIterator<CompactFst> it(*f, s); !it.Done() && budget > 0; it.Next(), --budget) {
      it.Value();
    }
    for (fst::ArcIterator<fst::Fst<fst::StdArc>> it(generic, s); !it.Done(); it.Next()) it.Value();
  }
}

// OpenFst's own header reader trusts its fields: it allocates each of the
// two type strings at its stored length (up to 2 GiB) before reading it, and
// its symbol-table reader loops over a stored count. Those readers are the
// library's, not this storage's: inputs whose strings are longer than the
// input, or whose flags announce symbol tables, are left out.
bool HeaderIsForTheBody(const std::string& bytes) {
  size_t pos = 4;  // magic
  for (int field = 0; field < 2; ++field) {
    if (bytes.size() < pos + 4) return true;  // OpenFst refuses it cheaply
    int32_t length;
    std::memcpy(&length, bytes.data() + pos, 4);
    pos += 4;
    if (length < 0 || static_cast<size_t>(length) > bytes.size() - pos) return false;
    pos += length;
  }
  pos += 4;  // version
  if (bytes.size() < pos + 4) return true;
  int32_t flags;
  std::memcpy(&flags, bytes.data() + pos, 4);
  return (flags & (fst::FstHeader::HAS_ISYMBOLS | fst::FstHeader::HAS_OSYMBOLS)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_fst_error_fatal = false;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!HeaderIsForTheBody(bytes)) return 0;
  ReadAll<speech::Float16SplitCompactFst>(bytes);
  ReadAll<speech::UnweightedSplitCompactFst>(bytes);
  return 0;
}
