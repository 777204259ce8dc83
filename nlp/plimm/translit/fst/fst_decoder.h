// FstDecoder: romanizes text with a cascade of weighted finite-state
// transducers over OpenFst's standard arc (labels are Unicode code points, 0
// is epsilon; weights are tropical costs, lower is better).
//
// A cascade is loaded once from FST files or a stream. Loading with `invert`
// (what the romanizer does) inverts every FST, sorts its arcs by input label
// and reverses their order: a stored cascade that maps romanized text to
// native script then decodes native script to romanized text.
//
// Transduction cuts the text into runs: maximal stretches of characters the
// first FST reads (its input alphabet) and stretches of everything else. The
// latter pass through unchanged; each alphabet run goes through the cascade
// in pieces of at most 1000 characters. A piece for which some stage has no
// path comes back unchanged.
//
// Model files come from downloads, so loading checks them before OpenFst
// reads them (OpenFst's readers trust the lengths and counts they store) and
// after (states, labels and weights must make sense): see Load.
//
// After a successful Load the decoder is only read; its const operations may
// run concurrently. A decoder is loaded once.
//
// This header keeps OpenFst's own headers out (they define LOG and CHECK);
// include <fst/...> only in translation units that do not use glog.
#ifndef NLP_PLIMM_TRANSLIT_FST_FST_DECODER_H_
#define NLP_PLIMM_TRANSLIT_FST_FST_DECODER_H_

#include <fst/fst-decl.h>

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"

namespace fst {
template <class Arc>
class StringCompiler;
template <class Arc>
class StringPrinter;
}  // namespace fst

namespace translit {
namespace api {

class FstDecoder {
 public:
  // Runs longer than this many characters are cut into nearly equal pieces.
  static constexpr int32_t kMaxTokenLength = 1000;
  // The most paths one top-k search asks for: 150 per wanted string, but
  // never more than this (the search's memory grows with the paths).
  static constexpr int32_t kMaxTopKPaths = 3000;
  // The largest model file read.
  static constexpr int64_t kMaxModelFileBytes = int64_t{512} << 20;

  FstDecoder();
  ~FstDecoder();
  FstDecoder(const FstDecoder&) = delete;
  FstDecoder& operator=(const FstDecoder&) = delete;

  // Reads one FST from a file, one from a stream, or one from each file of
  // the list in order, and prepares the cascade. A file or stream that does
  // not give a sound FST (missing, unreadable, larger than
  // kMaxModelFileBytes, a type other than "vector" or a registered split
  // compact type, an arc type other than "standard", damaged, labels that
  // are not Unicode scalar values, arcs to missing states, weights that are
  // NaN or minus infinity, negative weights in a cyclic FST) is an internal
  // error whose message ends with "Could not read FST file: <path>" or
  // "Could not read FST input stream.". With `invert`, an FST without
  // states fails with "Could not load empty FST."; two neighbouring stages
  // whose symbol tables do not match fail too. An empty list fails. The
  // property bits a file stores are not believed; they are computed afresh.
  absl::Status Load(const std::string& path, bool invert);
  absl::Status Load(std::istream& stream, bool invert);
  absl::Status Load(const std::vector<std::string>& paths, bool invert);

  // The best transliteration of the text.
  std::string Transduce(absl::string_view text) const;
  // Up to k distinct transliterations of the whole text with their costs,
  // in the order the search enumerates them (not re-sorted). k <= 0 gives
  // an empty list. No space is inserted after digits here.
  std::vector<std::pair<std::string, float>> TransduceTopK(absl::string_view text, int k) const;

  // The steps of the two operations above. `n` is the token's length in
  // characters; tokens longer than kMaxTokenLength go through in pieces.
  std::string TransduceToken(absl::string_view token) const;
  std::string TransduceToken(absl::string_view token, int n) const;
  // The lattice of every transliteration of the token with its cost; with
  // `keep_as_is`, or when some stage has no path, the token's own acceptor
  // (which has no states when the token is not UTF-8 that OpenFst accepts).
  std::unique_ptr<fst::StdVectorFst> TransduceTokenToFst(absl::string_view token,
                                                         bool keep_as_is) const;
  std::unique_ptr<fst::StdVectorFst> TransduceTokenToFst(absl::string_view token, bool keep_as_is,
                                                         int n) const;
  // Appends `piece` to `output`, with one space between them when
  // whitespace_after_digits is on, the output ends with an ASCII digit and
  // the piece starts with neither punctuation nor a space.
  void StrAppendWithWhitespace(std::string* output, absl::string_view piece) const;

  void set_whitespace_after_digits(bool on) { whitespace_after_digits_ = on; }
  bool whitespace_after_digits() const { return whitespace_after_digits_; }
  // The cascade in the order it is applied.
  const std::vector<std::unique_ptr<const fst::StdFst>>& fsts() const { return fsts_; }
  // The characters the first stage reads, as UTF-8.
  const absl::flat_hash_set<std::string>& input_alphabet() const { return input_alphabet_; }

 private:
  // Takes the FSTs as read (into vector FSTs).
  absl::Status LoadImpl(std::vector<std::unique_ptr<fst::StdVectorFst>> fsts, bool invert);
  // Compiles text into a linear acceptor; false (and an FST without states)
  // when OpenFst's UTF-8 reader refuses the text.
  bool Compile(absl::string_view text, fst::StdVectorFst* out) const;
  // The number of characters of each piece of an n-character token.
  int PieceLength(int n) const;

  std::vector<std::unique_ptr<const fst::StdFst>> fsts_;
  std::unique_ptr<fst::StringCompiler<fst::StdArc>> string_compiler_;
  std::unique_ptr<fst::StringPrinter<fst::StdArc>> string_printer_;
  absl::flat_hash_set<std::string> input_alphabet_;
  bool whitespace_after_digits_ = false;
  int32_t max_token_length_ = kMaxTokenLength;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_FST_FST_DECODER_H_
