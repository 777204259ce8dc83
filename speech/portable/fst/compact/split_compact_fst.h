// The two split compact FST types over OpenFst's standard arc: OpenFst's
// CompactFst with the split compactor, keeping weights as half-precision
// floats or not at all. Both are registered with OpenFst's FST-type registry
// at static initialisation (link this library whole), so that
// fst::Fst<fst::StdArc>::Read reads their files and fst::Convert makes them:
//
//   "split_compactor_standard_flt16_weight_comp_tropical"
//   "split_compactor_standard_unweight_comp_tropical"
//
// Linking this library also makes OpenFst's errors non-fatal for the
// process (FLAGS_fst_error_fatal is false), so that a malformed FST is an
// error and not an abort.
#ifndef SPEECH_PORTABLE_FST_COMPACT_SPLIT_COMPACT_FST_H_
#define SPEECH_PORTABLE_FST_COMPACT_SPLIT_COMPACT_FST_H_

#include <fst/arc.h>
#include <fst/compact-fst.h>
#include <fst/float-weight.h>

#include "speech/portable/fst/compact/split_compactor.h"
#include "speech/portable/fst/compact/weight_compactors.h"

namespace speech {

using Float16SplitCompactFst = fst::CompactFst<
    fst::StdArc, SplitCompactor<fst::StdArc, Float16WeightCompactor<fst::TropicalWeight>>>;
using UnweightedSplitCompactFst = fst::CompactFst<
    fst::StdArc, SplitCompactor<fst::StdArc, UnweightedWeightCompactor<fst::TropicalWeight>>>;

}  // namespace speech

#endif  // SPEECH_PORTABLE_FST_COMPACT_SPLIT_COMPACT_FST_H_
