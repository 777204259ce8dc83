#include "util/sentencepiece/sentencepiece_model_check.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "darts_clone/darts.h"

namespace util {
namespace {

using google::protobuf::io::CodedInputStream;
using google::protobuf::internal::WireFormatLite;

// Field numbers of the model message, of a vocabulary entry and of the
// normalizer settings.
constexpr int kPiecesField = 1;
constexpr int kNormalizerField = 3;
constexpr int kDenormalizerField = 5;
constexpr int kPieceField = 1;
constexpr int kTypeField = 3;
constexpr int kCharsMapField = 2;
// Piece types: user defined, and the range of known types (an unknown one
// leaves the type as it was).
constexpr uint32_t kUserDefinedType = 4;
constexpr uint32_t kFirstType = 1;
constexpr uint32_t kLastType = 6;

// Room the normalizer and the user-defined piece matcher give the matches
// of one position.
constexpr int kMaxNormalizerMatches = 32;
constexpr size_t kMaxUserDefinedMatches = 64;

constexpr size_t kNoPiece = std::numeric_limits<size_t>::max();

// What the scan of a model found.
struct ModelScan {
  size_t pieces = 0;
  size_t piece_with_nul = kNoPiece;  // the first such piece's index
  size_t piece_bytes = 0;
  std::vector<std::string_view> user_defined;
  std::string_view charsmaps[2];  // normalizer, denormalizer (last one wins)
};

bool IsLengthDelimited(uint32_t tag) {
  return WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED;
}

// Reads the bytes of a length-delimited field, as a view of `data`.
bool ReadView(CodedInputStream* in, const char* data, std::string_view* view) {
  uint32_t length;
  if (!in->ReadVarint32(&length)) return false;
  const int at = in->CurrentPosition();
  if (!in->Skip(static_cast<int>(length))) return false;
  *view = std::string_view(data + at, length);
  return true;
}

// Runs `field` on every field of the message `bytes`, skipping what it
// leaves unread (it returns false for a field it does not read). False when
// the bytes break off.
template <typename Field>
bool ForEachField(std::string_view bytes, Field field) {
  CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()),
                      static_cast<int>(bytes.size()));
  while (const uint32_t tag = in.ReadTag()) {
    bool read = false;
    if (!field(&in, tag, &read)) return false;
    if (!read && !WireFormatLite::SkipField(&in, tag)) return false;
  }
  return in.ConsumedEntireMessage();
}

bool ScanPiece(std::string_view bytes, ModelScan* scan) {
  std::string_view piece;
  uint32_t type = kFirstType;
  const bool parsed = ForEachField(bytes, [&](CodedInputStream* in, uint32_t tag, bool* read) {
    const int number = WireFormatLite::GetTagFieldNumber(tag);
    if (number == kPieceField && IsLengthDelimited(tag)) {
      *read = true;
      return ReadView(in, bytes.data(), &piece);
    }
    if (number == kTypeField &&
        WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_VARINT) {
      *read = true;
      uint32_t value;
      if (!in->ReadVarint32(&value)) return false;
      if (value >= kFirstType && value <= kLastType) type = value;
    }
    return true;
  });
  if (!parsed) return false;
  if (scan->piece_with_nul == kNoPiece && piece.find('\0') != std::string_view::npos) {
    scan->piece_with_nul = scan->pieces;
  }
  ++scan->pieces;
  scan->piece_bytes += piece.size();
  // Past the vocabulary's limit the model is refused for its size: the
  // scan only counts on, so that its own memory stays bounded.
  if (type == kUserDefinedType && scan->pieces <= kMaxSentencePieces) {
    scan->user_defined.push_back(piece);
  }
  return true;
}

bool ScanNormalizer(std::string_view bytes, std::string_view* charsmap) {
  return ForEachField(bytes, [&](CodedInputStream* in, uint32_t tag, bool* read) {
    if (WireFormatLite::GetTagFieldNumber(tag) != kCharsMapField || !IsLengthDelimited(tag)) {
      return true;
    }
    *read = true;
    return ReadView(in, bytes.data(), charsmap);
  });
}

// False when the bytes are not a model message; SentencePiece's parse then
// refuses them.
bool ScanModel(std::string_view serialized, ModelScan* scan) {
  return ForEachField(serialized, [&](CodedInputStream* in, uint32_t tag, bool* read) {
    const int number = WireFormatLite::GetTagFieldNumber(tag);
    if (!IsLengthDelimited(tag) ||
        (number != kPiecesField && number != kNormalizerField && number != kDenormalizerField)) {
      return true;
    }
    *read = true;
    std::string_view message;
    if (!ReadView(in, serialized.data(), &message)) return false;
    if (number == kPiecesField) return ScanPiece(message, scan);
    return ScanNormalizer(message, &scan->charsmaps[number == kNormalizerField ? 0 : 1]);
  });
}

// At most kMaxUserDefinedMatches user-defined pieces may be prefixes of one
// text: in key order, the pieces that are prefixes of a piece come before
// it and are prefixes of one another.
bool CheckUserDefinedNesting(std::vector<std::string_view> pieces, std::string* error) {
  std::sort(pieces.begin(), pieces.end());
  std::vector<std::string_view> prefixes;
  for (const std::string_view piece : pieces) {
    while (!prefixes.empty() && piece.substr(0, prefixes.back().size()) != prefixes.back()) {
      prefixes.pop_back();
    }
    prefixes.push_back(piece);
    if (prefixes.size() > kMaxUserDefinedMatches) {
      *error = "more than " + std::to_string(kMaxUserDefinedMatches) +
               " user-defined pieces are nested in one another";
      return false;
    }
  }
  return true;
}

// The units of a normalizer's trie, copied out of the model's bytes (where
// they need not be aligned).
std::vector<Darts::Details::DoubleArrayUnit> CopyUnits(const char* data, size_t count) {
  std::vector<Darts::Details::DoubleArrayUnit> units(count);
  if (count > 0) std::memcpy(static_cast<void*>(units.data()), data, count * sizeof(units[0]));
  return units;
}

// The trie's nodes by the base of their parent, as offsets into `nodes`:
// the nodes whose children start at `base` are nodes[first[base] ..
// first[base + 1]). A node is a unit whose label is a byte; its parent's
// children start at its position ^ its label. (Units that no walk reaches
// are indexed too; the walk never asks for them.)
struct ChildIndex {
  std::vector<uint32_t> first;
  std::vector<uint32_t> nodes;

  explicit ChildIndex(const std::vector<Darts::Details::DoubleArrayUnit>& units)
      : first(units.size() + 1, 0) {
    auto parent = [&units](size_t node, size_t* base) {
      const Darts::Details::id_type label = units[node].label();
      if (label > 0xFF) return false;  // a value unit
      *base = node ^ label;
      return *base < units.size();
    };
    size_t base;
    for (size_t node = 0; node < units.size(); ++node) {
      if (parent(node, &base)) ++first[base + 1];
    }
    for (size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
    nodes.resize(first.back());
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    for (size_t node = 0; node < units.size(); ++node) {
      if (parent(node, &base)) nodes[next[base]++] = static_cast<uint32_t>(node);
    }
  }
};

}  // namespace

size_t EstimatedSentencePieceMemory(size_t pieces, size_t piece_bytes) {
  // Per piece: its parsed entry and text, its place in the piece table and
  // in the trie built over the pieces; per byte of piece text, its copies
  // and the trie builder's nodes. Measured at the peak of loading unigram
  // models (the costliest type) of 32,000 and 260,000 pieces of 6 to 60
  // bytes: some 180 bytes per piece and 15 per byte of piece text.
  constexpr size_t kPerPiece = 256;
  constexpr size_t kPerPieceByte = 16;
  return pieces * kPerPiece + piece_bytes * kPerPieceByte;
}

bool CheckPrecompiledCharsMap(std::string_view charsmap, std::string* error) {
  if (charsmap.size() > kMaxPrecompiledCharsMapBytes) {
    *error = "the normalizer map takes " + std::to_string(charsmap.size()) +
             " bytes, more than the " + std::to_string(kMaxPrecompiledCharsMapBytes) + " accepted";
    return false;
  }
  // The normalizer refuses a map whose header does not fit.
  uint32_t trie_bytes = 0;
  if (charsmap.size() <= sizeof(trie_bytes)) return true;
  for (int i = 3; i >= 0; --i) {
    trie_bytes = (trie_bytes << 8) | static_cast<uint8_t>(charsmap[i]);
  }
  if (trie_bytes >= charsmap.size()) return true;
  charsmap.remove_prefix(sizeof(trie_bytes));
  // The normalizer's own test counts the header in, so a trie of up to the
  // header's size past the end would pass it and be read out of bounds.
  if (trie_bytes > charsmap.size()) {
    *error = "the normalizer map is damaged: its trie runs past the end of the map";
    return false;
  }
  const std::vector<Darts::Details::DoubleArrayUnit> units =
      CopyUnits(charsmap.data(), trie_bytes / sizeof(Darts::Details::DoubleArrayUnit));
  const std::string_view normalized = charsmap.substr(trie_bytes);
  auto fail = [error](const std::string& what) {
    *error = "the normalizer map is damaged: " + what;
    return false;
  };
  if (units.empty()) return fail("its trie has no units");
  // A replacement is read up to its NUL: one must follow every value.
  const size_t last_nul = normalized.rfind('\0');

  // The walk reads, from a node whose children start at `base`, the unit at
  // base ^ byte for any input byte, so the whole block of 256 must be in
  // the trie. A depth-first search over the child blocks (each has one
  // base) counts the most matches a path collects, and finds loops.
  auto block_inside = [&units](size_t base) { return (base | 0xFF) < units.size(); };
  const ChildIndex children(units);
  enum : uint8_t { kUnseen, kOnPath, kDone };
  std::vector<uint8_t> state(units.size(), kUnseen);
  std::vector<uint8_t> matches(units.size(), 0);  // below a base, capped
  struct Frame {
    size_t base;
    uint32_t next_child;  // in children.nodes
    int best;             // the most matches below `base` found so far
    int edge;             // 1 when the node leading here matches
  };
  const size_t root = units[0].offset();
  if (!block_inside(root)) return fail("a node leads outside the trie");
  std::vector<Frame> path = {{root, children.first[root], 0, 0}};
  state[root] = kOnPath;
  while (!path.empty()) {
    Frame& frame = path.back();
    if (frame.next_child == children.first[frame.base + 1]) {
      const Frame done = frame;
      state[done.base] = kDone;
      matches[done.base] = static_cast<uint8_t>(std::min(done.best, kMaxNormalizerMatches + 1));
      path.pop_back();
      if (!path.empty()) {
        path.back().best = std::max(path.back().best, done.edge + matches[done.base]);
      }
      continue;
    }
    const size_t node = children.nodes[frame.next_child++];
    const Darts::Details::DoubleArrayUnit unit = units[node];
    const size_t child = node ^ unit.offset();
    if (!block_inside(child)) return fail("a node leads outside the trie");
    const int edge = unit.has_leaf() ? 1 : 0;
    if (edge != 0) {
      const size_t value = static_cast<size_t>(units[child].value());
      if (last_nul == std::string_view::npos || value > last_nul) {
        return fail("a rule's replacement lies outside the replacements");
      }
    }
    if (state[child] == kOnPath) return fail("its trie loops");
    if (state[child] == kDone) {
      frame.best = std::max(frame.best, edge + matches[child]);
      continue;
    }
    state[child] = kOnPath;
    path.push_back({child, children.first[child], 0, edge});
  }
  if (matches[root] > kMaxNormalizerMatches) {
    return fail("an input matches more than " + std::to_string(kMaxNormalizerMatches) +
                " rules at one position");
  }
  return true;
}

bool CheckSentencePieceModel(std::string_view serialized, std::string* error) {
  // The bytes alone may exceed what a loaded model may take.
  if (serialized.size() > kMaxSentencePieceModelMemory) {
    *error = "the model's " + std::to_string(serialized.size()) + " bytes are more than the " +
             std::to_string(kMaxSentencePieceModelMemory >> 20) + " MiB a loaded model may take";
    return false;
  }
  ModelScan scan;
  if (!ScanModel(serialized, &scan)) return true;
  if (scan.pieces > kMaxSentencePieces) {
    *error = "the vocabulary holds " + std::to_string(scan.pieces) + " pieces, more than the " +
             std::to_string(kMaxSentencePieces) + " accepted";
    return false;
  }
  const size_t memory = serialized.size() +
                        EstimatedSentencePieceMemory(scan.pieces, scan.piece_bytes);
  if (memory > kMaxSentencePieceModelMemory) {
    *error = "the model would take about " + std::to_string(memory >> 20) +
             " MiB once loaded, more than the " +
             std::to_string(kMaxSentencePieceModelMemory >> 20) + " MiB accepted";
    return false;
  }
  if (scan.piece_with_nul != kNoPiece) {
    *error = "vocabulary piece " + std::to_string(scan.piece_with_nul) + " holds a NUL byte";
    return false;
  }
  if (!CheckUserDefinedNesting(std::move(scan.user_defined), error)) return false;
  for (const std::string_view charsmap : scan.charsmaps) {
    if (!CheckPrecompiledCharsMap(charsmap, error)) return false;
  }
  return true;
}

}  // namespace util
