// OpenFst translation unit: no glog here (see decoder_log.h).
#include "nlp/plimm/translit/fst/fst_decoder.h"

#include <fst/fstlib.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "absl/container/flat_hash_set.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "i18n/utf8/utf8_string_utils.h"
#include "i18n/utils/char_property.h"
#include "nlp/plimm/translit/api/translit_util.h"
#include "nlp/plimm/translit/fst/decoder_log.h"
#include "nlp/plimm/translit/fst/string_path_iterator.h"
#include "speech/portable/fst/compact/split_compact_fst.h"
#include "util/utf8/unicode_text.h"

namespace translit {
namespace api {
namespace {

using fst::StdArc;
using fst::StdFst;
using fst::StdVectorFst;

// Model files come from downloads: a malformed one must be an error, not an
// abort of the process.
const bool kFstErrorsAreNotFatal = [] {
  FLAGS_fst_error_fatal = false;
  return true;
}();

#define DECODER_RET_CHECK_FAIL(condition, explanation) \
  RetCheckFailure(__FILE__, __LINE__, condition, explanation)

// ---------------------------------------------------------------------------
// Checks of model files before OpenFst reads them. OpenFst's header reader
// reads each string of a stored length byte by byte (past the end of the
// input it keeps appending, up to 2 GiB), its symbol-table reader loops over
// a stored count, the vector reader reserves stored state and arc counts, and
// the registry tries to load a shared object named after an unknown FST
// type. So the bytes are walked here first, with every length and count
// bounded by the bytes that remain.

constexpr int32_t kFstMagicNumber = 2125659606;
constexpr int32_t kSymbolTableMagicNumber = 2125658996;
constexpr int32_t kMaxTypeNameLength = 128;

class ByteReader {
 public:
  explicit ByteReader(absl::string_view bytes) : bytes_(bytes) {}

  template <class T>
  bool Read(T* value) {
    if (left() < sizeof(T)) return false;
    std::memcpy(value, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }
  bool Skip(uint64_t n) {
    if (left() < n) return false;
    pos_ += n;
    return true;
  }
  // A string of OpenFst's form: int32 length, then the bytes.
  bool ReadString(std::string* s, int32_t max_length) {
    int32_t length;
    if (!Read(&length) || length < 0 || length > max_length ||
        left() < static_cast<uint64_t>(length)) {
      return false;
    }
    s->assign(bytes_.data() + pos_, length);
    pos_ += length;
    return true;
  }
  uint64_t left() const { return bytes_.size() - pos_; }

 private:
  absl::string_view bytes_;
  size_t pos_ = 0;
};

absl::Status Malformed(absl::string_view what) {
  return absl::InvalidArgumentError(absl::StrCat("malformed FST file: ", what));
}

absl::Status CheckSymbolTable(ByteReader* in) {
  int32_t magic;
  std::string name;
  int64_t available_key, size;
  if (!in->Read(&magic) || magic != kSymbolTableMagicNumber) return Malformed("symbol table");
  if (!in->ReadString(&name, INT32_MAX) || !in->Read(&available_key) || !in->Read(&size) ||
      size < 0 || static_cast<uint64_t>(size) > in->left() / 12) {
    return Malformed("symbol table");
  }
  std::string symbol;
  int64_t key;
  for (int64_t i = 0; i < size; ++i) {
    if (!in->ReadString(&symbol, INT32_MAX) || !in->Read(&key)) return Malformed("symbol table");
  }
  return absl::OkStatus();
}

// The FST types a model may have: OpenFst's vector FST, whose body is
// checked below, and the split compact types, whose reader checks its own
// sections.
bool IsAcceptedType(const std::string& type) {
  static const auto* const kTypes =
      new absl::flat_hash_set<std::string>{"vector", speech::Float16SplitCompactFst().Type(),
                                           speech::UnweightedSplitCompactFst().Type()};
  return kTypes->contains(type);
}

absl::Status CheckFstBytes(absl::string_view bytes) {
  ByteReader in(bytes);
  int32_t magic, version, flags;
  std::string fst_type, arc_type;
  uint64_t properties;
  int64_t start, num_states, num_arcs;
  if (!in.Read(&magic) || magic != kFstMagicNumber) return Malformed("not an FST");
  if (!in.ReadString(&fst_type, kMaxTypeNameLength) ||
      !in.ReadString(&arc_type, kMaxTypeNameLength) || !in.Read(&version) || !in.Read(&flags) ||
      !in.Read(&properties) || !in.Read(&start) || !in.Read(&num_states) || !in.Read(&num_arcs)) {
    return Malformed("truncated header");
  }
  if (!IsAcceptedType(fst_type)) {
    return Malformed(absl::StrCat("FST type \"", fst_type, "\" is not accepted"));
  }
  if (arc_type != "standard") {
    return Malformed(absl::StrCat("arc type \"", arc_type, "\" is not accepted"));
  }
  if (num_states < -1 || num_arcs < -1 || num_states > static_cast<int64_t>(in.left()) ||
      num_arcs > static_cast<int64_t>(in.left())) {
    return Malformed("state or arc count beyond the file");
  }
  if (flags & fst::FstHeader::HAS_ISYMBOLS) {
    if (absl::Status s = CheckSymbolTable(&in); !s.ok()) return s;
  }
  if (flags & fst::FstHeader::HAS_OSYMBOLS) {
    if (absl::Status s = CheckSymbolTable(&in); !s.ok()) return s;
  }
  if (fst_type != "vector") return absl::OkStatus();
  // Body: per state a final weight (float), an int64 arc count and 16 bytes
  // per arc; without a stored state count, states run to the end.
  for (int64_t state = 0; num_states == -1 ? in.left() > 0 : state < num_states; ++state) {
    float final_weight;
    int64_t arcs;
    if (!in.Read(&final_weight) || !in.Read(&arcs) || arcs < 0 ||
        static_cast<uint64_t>(arcs) > in.left() / 16 || !in.Skip(arcs * 16)) {
      return Malformed("truncated state");
    }
  }
  return absl::OkStatus();
}

// ---------------------------------------------------------------------------
// Checks of an FST as read, through the generic interface.

bool IsScalarValue(int64_t label) {
  return label >= 0 && label <= 0x10FFFF && !(label >= 0xD800 && label <= 0xDFFF);
}

// A cost that transduction can work with: not NaN and not minus infinity
// (plus infinity is the tropical zero).
bool IsUsableCost(float w) { return !std::isnan(w) && w != -INFINITY; }

absl::Status CheckFst(const StdVectorFst& f) {
  if (f.Properties(fst::kError, false)) return Malformed("read error");
  const int64_t num_states = f.NumStates();
  const int64_t start = f.Start();
  if (start != fst::kNoStateId && (start < 0 || start >= num_states)) {
    return Malformed("start state out of range");
  }
  bool negative = false;
  for (int64_t s = 0; s < num_states; ++s) {
    const float final_weight = f.Final(s).Value();
    if (!IsUsableCost(final_weight)) return Malformed("final weight");
    negative |= final_weight < 0;
    for (fst::ArcIterator<StdFst> it(f, s); !it.Done(); it.Next()) {
      const StdArc& arc = it.Value();
      if (!IsScalarValue(arc.ilabel) || !IsScalarValue(arc.olabel)) {
        return Malformed("label is not a Unicode scalar value");
      }
      if (arc.nextstate < 0 || arc.nextstate >= num_states) {
        return Malformed("arc to a missing state");
      }
      if (!IsUsableCost(arc.weight.Value())) return Malformed("arc weight");
      negative |= arc.weight.Value() < 0;
    }
  }
  // A cycle of negative cost would send the shortest-path search around it
  // for ever; negative costs are accepted only where there are no cycles.
  if (negative && fst::internal::ComputeProperties(f, fst::kCyclic, nullptr) & fst::kCyclic) {
    return Malformed("negative costs in a cyclic FST");
  }
  return absl::OkStatus();
}

// Reads one FST from the bytes of a model file into a vector FST, or null
// with the reason. The property bits a file stores are not believed: OpenFst's
// algorithms pick their strategy by them (a file that claims to be acyclic or
// sorted when it is not sends the shortest-path search's queue out of
// bounds), so the copy starts with all of them unknown.
std::unique_ptr<StdVectorFst> ReadFst(const std::string& bytes, const std::string& source,
                                      absl::Status* reason) {
  *reason = CheckFstBytes(bytes);
  if (!reason->ok()) return nullptr;
  std::istringstream in(bytes);
  std::unique_ptr<StdFst> read(StdFst::Read(in, fst::FstReadOptions(source)));
  if (read == nullptr) {
    *reason = Malformed("refused by the reader");
    return nullptr;
  }
  auto f = std::make_unique<StdVectorFst>(*read);
  f->SetProperties(0, fst::kTrinaryProperties);
  *reason = CheckFst(*f);
  if (!reason->ok()) return nullptr;
  return f;
}

// At most kMaxModelFileBytes of the stream, or false when it holds more or
// cannot be read.
bool ReadBounded(std::istream& in, std::string* bytes) {
  bytes->clear();
  char buffer[1 << 16];
  while (in) {
    in.read(buffer, sizeof(buffer));
    bytes->append(buffer, in.gcount());
    if (static_cast<int64_t>(bytes->size()) > FstDecoder::kMaxModelFileBytes) return false;
  }
  return in.eof();
}

std::unique_ptr<StdVectorFst> ReadFstFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  absl::Status reason = absl::NotFoundError("cannot open the file");
  if (in && ReadBounded(in, &bytes)) {
    std::unique_ptr<StdVectorFst> f = ReadFst(bytes, path, &reason);
    if (f != nullptr) return f;
  } else if (in) {
    reason = Malformed("too large or unreadable");
  }
  LogDecoderWarning(absl::StrCat("Refused FST file ", path, ": ", reason.message()));
  return nullptr;
}

// The compositions of the decoder; an OpenFst error in one counts as no path.
void ComposeConnected(const StdFst& input, const StdFst& stage, StdVectorFst* out) {
  fst::Compose(input, stage, out, fst::ComposeOptions(/*connect=*/true, fst::AUTO_FILTER));
  if (out->Properties(fst::kError, false)) out->DeleteStates();
}

// The n best paths, not unique, no first-path shortcut or thresholds.
void NBest(const StdFst& lattice, int32_t n, StdVectorFst* out) {
  fst::ShortestPath(lattice, out, n, /*unique=*/false, /*first_path=*/false,
                    fst::TropicalWeight::Zero(), fst::kNoStateId, /*delta=*/1e-6);
  if (out->Properties(fst::kError, false)) out->DeleteStates();
}

// Up to k distinct output strings of the lattice's best paths with their
// costs, in enumeration order.
std::vector<std::pair<std::string, float>> GetTopUniqPathStrings(const StdFst& lattice, int k) {
  std::vector<std::pair<std::string, float>> result;
  if (k <= 0) return result;
  // 150 paths per wanted string, since many paths spell the same one, up to
  // the cap.
  const int32_t n =
      k >= 2 ? static_cast<int32_t>(std::min<int64_t>(int64_t{150} * k, FstDecoder::kMaxTopKPaths))
             : 1;
  StdVectorFst best;
  NBest(lattice, n, &best);
  absl::flat_hash_set<std::string> seen;
  for (StringPathIterator<StdArc> it(best, n); !it.Done() && static_cast<int>(result.size()) < k;
       it.Next()) {
    std::string text = it.OString();
    if (seen.insert(text).second) result.emplace_back(std::move(text), it.Cost());
  }
  return result;
}

// The text cut into characters.
std::vector<absl::string_view> Characters(absl::string_view text) {
  return absl::StrSplit(text, UTF8StringUtils::FixedUTF8Length(1), absl::SkipEmpty());
}

// Walks the runs of the text: calls `flush(run, characters, in_alphabet)`
// for each maximal run of characters in (or out of) the alphabet, starting
// with an empty alphabet run when the text starts outside it.
template <class Flush>
void ForEachRun(absl::string_view text, const absl::flat_hash_set<std::string>& alphabet,
                Flush flush) {
  bool in_alphabet = true;
  const char* run_begin = text.data();
  size_t run_bytes = 0;
  int count = 0;
  for (absl::string_view c : Characters(text)) {
    const bool member = alphabet.contains(c);
    if (member != in_alphabet) {
      flush(absl::string_view(run_begin, run_bytes), count, in_alphabet);
      in_alphabet = member;
      run_begin = c.data();
      run_bytes = 0;
      count = 0;
    }
    run_bytes += c.size();
    ++count;
  }
  flush(absl::string_view(run_begin, run_bytes), count, in_alphabet);
}

}  // namespace

FstDecoder::FstDecoder()
    : string_compiler_(std::make_unique<fst::StringCompiler<StdArc>>(fst::TokenType::UTF8)),
      string_printer_(std::make_unique<fst::StringPrinter<StdArc>>(
          fst::TokenType::UTF8, /*syms=*/nullptr, /*omit_epsilon=*/true)) {}

FstDecoder::~FstDecoder() = default;

absl::Status FstDecoder::Load(const std::string& path, bool invert) {
  return Load(std::vector<std::string>{path}, invert);
}

absl::Status FstDecoder::Load(std::istream& stream, bool invert) {
  std::string bytes;
  absl::Status reason = Malformed("too large or unreadable");
  std::unique_ptr<StdVectorFst> f;
  if (ReadBounded(stream, &bytes)) f = ReadFst(bytes, "<unspecified>", &reason);
  if (f == nullptr) {
    LogDecoderWarning(absl::StrCat("Refused FST input stream: ", reason.message()));
    return DECODER_RET_CHECK_FAIL("fst != nullptr", "Could not read FST input stream.");
  }
  std::vector<std::unique_ptr<StdVectorFst>> fsts;
  fsts.push_back(std::move(f));
  return LoadImpl(std::move(fsts), invert);
}

absl::Status FstDecoder::Load(const std::vector<std::string>& paths, bool invert) {
  if (paths.empty()) {
    return DECODER_RET_CHECK_FAIL("!paths.empty()", "No FST files to load.");
  }
  std::vector<std::unique_ptr<StdVectorFst>> fsts;
  for (const std::string& path : paths) {
    std::unique_ptr<StdVectorFst> f = ReadFstFile(path);
    if (f == nullptr) {
      return DECODER_RET_CHECK_FAIL("fst != nullptr",
                                    absl::StrCat("Could not read FST file: ", path));
    }
    fsts.push_back(std::move(f));
  }
  return LoadImpl(std::move(fsts), invert);
}

absl::Status FstDecoder::LoadImpl(std::vector<std::unique_ptr<StdVectorFst>> fsts, bool invert) {
  if (!fsts_.empty()) {
    return DECODER_RET_CHECK_FAIL("fsts_.empty()", "The decoder is loaded already.");
  }
  std::vector<std::unique_ptr<const StdFst>> cascade;
  for (size_t i = 0; i < fsts.size(); ++i) {
    std::unique_ptr<StdVectorFst> f = std::move(fsts[i]);
    if (invert) {
      if (f->NumStates() == 0) {
        return DECODER_RET_CHECK_FAIL("fst->NumStates() > 0", "Could not load empty FST.");
      }
      fst::Invert(f.get());
      fst::ArcSort(f.get(), fst::ILabelCompare<StdArc>());
    } else if (!f->Properties(fst::kILabelSorted, true)) {
      // Composition matches arcs by input label.
      fst::ArcSort(f.get(), fst::ILabelCompare<StdArc>());
    }
    LogDecoderInfo(absl::StrCat("Loaded FST #", i, " with ", f->NumStates(),
                                " states (inverted: ", invert ? "true" : "false", ")."));
    cascade.push_back(std::move(f));
  }
  if (invert) std::reverse(cascade.begin(), cascade.end());
  // Each stage reads what the one before writes: their symbol tables (when
  // they have any) must agree, or every composition would fail.
  for (size_t i = 1; i < cascade.size(); ++i) {
    if (!fst::CompatSymbols(cascade[i - 1]->OutputSymbols(), cascade[i]->InputSymbols(),
                            /*warning=*/false)) {
      return DECODER_RET_CHECK_FAIL("CompatSymbols(stage.OutputSymbols(), next.InputSymbols())",
                                    absl::StrCat("The symbols written by stage ", i - 1,
                                                 " do not match those read by stage ", i, "."));
    }
  }
  fsts_ = std::move(cascade);
  input_alphabet_.clear();
  const StdFst& first = *fsts_.front();
  for (fst::StateIterator<StdFst> states(first); !states.Done(); states.Next()) {
    for (fst::ArcIterator<StdFst> arcs(first, states.Value()); !arcs.Done(); arcs.Next()) {
      const UChar32 label = arcs.Value().ilabel;
      if (label == 0) continue;
      char utf8[U8_MAX_LENGTH];
      int32_t length = 0;
      U8_APPEND_UNSAFE(utf8, length, label);
      input_alphabet_.emplace(utf8, length);
    }
  }
  return absl::OkStatus();
}

bool FstDecoder::Compile(absl::string_view text, StdVectorFst* out) const {
  if ((*string_compiler_)(std::string(text), out)) return true;
  out->DeleteStates();
  return false;
}

std::string FstDecoder::TransduceToken(absl::string_view token) const {
  if (token.empty()) return std::string();
  StdVectorFst input;
  if (!Compile(token, &input)) return std::string(token);
  for (const auto& stage : fsts_) {
    StdVectorFst composed, best;
    ComposeConnected(input, *stage, &composed);
    NBest(composed, 1, &best);
    if (best.NumStates() == 0) return std::string(token);
    input = std::move(best);
  }
  std::string output;
  if (!(*string_printer_)(input, &output)) return std::string(token);
  return output;
}

int FstDecoder::PieceLength(int n) const {
  const float pieces = std::ceil(static_cast<float>(n) / max_token_length_);
  return static_cast<int>(std::ceil(static_cast<float>(n) / pieces));
}

std::string FstDecoder::TransduceToken(absl::string_view token, int n) const {
  if (n <= max_token_length_) return TransduceToken(token);
  std::string output;
  for (absl::string_view piece :
       absl::StrSplit(token, UTF8StringUtils::FixedUTF8Length(PieceLength(n)), absl::SkipEmpty())) {
    output += TransduceToken(piece);
  }
  return output;
}

std::unique_ptr<StdVectorFst> FstDecoder::TransduceTokenToFst(absl::string_view token,
                                                              bool keep_as_is) const {
  auto acceptor = std::make_unique<StdVectorFst>();
  Compile(token, acceptor.get());
  if (token.empty() || keep_as_is || acceptor->NumStates() == 0) return acceptor;
  auto input = std::make_unique<StdVectorFst>(*acceptor);
  for (const auto& stage : fsts_) {
    auto composed = std::make_unique<StdVectorFst>();
    ComposeConnected(*input, *stage, composed.get());
    if (composed->NumStates() == 0) return acceptor;
    input = std::move(composed);
  }
  return input;
}

std::unique_ptr<StdVectorFst> FstDecoder::TransduceTokenToFst(absl::string_view token,
                                                              bool keep_as_is, int n) const {
  if (n <= max_token_length_ || keep_as_is) return TransduceTokenToFst(token, keep_as_is);
  auto result = std::make_unique<StdVectorFst>();
  Compile("", result.get());
  for (absl::string_view piece :
       absl::StrSplit(token, UTF8StringUtils::FixedUTF8Length(PieceLength(n)), absl::SkipEmpty())) {
    fst::Concat(result.get(), *TransduceTokenToFst(piece, false));
  }
  return result;
}

void FstDecoder::StrAppendWithWhitespace(std::string* output, absl::string_view piece) const {
  if (piece.empty()) return;
  const bool after_digit = whitespace_after_digits_ && !output->empty() && output->back() >= '0' &&
                           output->back() <= '9';
  if (after_digit && piece[0] != ' ') {
    UnicodeText first;
    first.PointToUTF8(piece.data(), static_cast<int>(piece.size()));
    if (!is_punctuation(static_cast<int>(*first.begin()))) output->push_back(' ');
  }
  output->append(piece.data(), piece.size());
}

std::string FstDecoder::Transduce(absl::string_view text) const {
  std::string output;
  ForEachRun(text, input_alphabet_, [&](absl::string_view run, int count, bool in_alphabet) {
    StrAppendWithWhitespace(&output, in_alphabet ? TransduceToken(run, count) : std::string(run));
  });
  return output;
}

std::vector<std::pair<std::string, float>> FstDecoder::TransduceTopK(absl::string_view text,
                                                                     int k) const {
  StdVectorFst lattice;
  Compile("", &lattice);
  ForEachRun(text, input_alphabet_, [&](absl::string_view run, int count, bool in_alphabet) {
    fst::Concat(&lattice, *TransduceTokenToFst(run, !in_alphabet, count));
  });
  std::vector<std::pair<std::string, float>> list = GetTopUniqPathStrings(lattice, k);
  if (static_cast<int>(list.size()) == k) return list;
  fst::RmEpsilon(&lattice);
  return GetTopUniqPathStrings(lattice, k);
}

}  // namespace api
}  // namespace translit
