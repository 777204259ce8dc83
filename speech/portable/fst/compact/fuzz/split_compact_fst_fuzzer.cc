// Reads arbitrary bytes as a file of each split compact FST type, with the
// reader the FST registry calls, and when a type accepts them reads every
// state, final weight and arc, through the type's own arc iterator and
// through the cached generic one. Any input must end in a refusal or complete
// reads: never a crash, a read outside the file's bytes or an endless loop.
#include <fst/fst.h>

#include <cstddef>
#include <cstdint>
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_fst_error_fatal = false;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ReadAll<speech::Float16SplitCompactFst>(bytes);
  ReadAll<speech::UnweightedSplitCompactFst>(bytes);
  return 0;
}
