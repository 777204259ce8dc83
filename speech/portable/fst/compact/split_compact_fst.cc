#include "speech/portable/fst/compact/split_compact_fst.h"

#include <fst/register.h>
#include <fst/util.h>

namespace speech {
namespace {

// Compact FST files come from downloads: a malformed one must be an error,
// not an abort.
const bool kFstErrorsAreNotFatal = [] {
  FLAGS_fst_error_fatal = false;
  return true;
}();

const fst::FstRegisterer<Float16SplitCompactFst> kFloat16Registerer;
const fst::FstRegisterer<UnweightedSplitCompactFst> kUnweightedRegisterer;

}  // namespace
}  // namespace speech
