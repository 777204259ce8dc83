// Loads arbitrary bytes as a romanizer model handed over as a file handle,
// the way a downloaded package's "model.fst" arrives, and when the cascade
// loads, transduces a few texts with it, best and top-k. Any input must end
// in a refusal or in complete transductions: never a crash, a read outside
// the bytes, an abort of OpenFst or an endless search.
#include <fst/fst.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "nlp/plimm/translit/fst/fst_decoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_fst_error_fatal = false;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  translit::api::FstDecoder decoder;
  if (!decoder.Load(in, /*invert=*/true).ok()) return 0;
  for (const char* text : {"шах мат", "αβγ 12 abc", "\xff\xd0"}) {
    decoder.Transduce(text);
    decoder.TransduceTopK(text, 3);
  }
  return 0;
}
