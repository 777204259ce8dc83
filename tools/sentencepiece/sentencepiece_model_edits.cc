/*
 * Turns a serialized model into a changed one by encoding protobuf fields and adding them at its
 * end; the existing bytes are neither parsed nor rewritten. Normalizer maps take a second path:
 * rules are compiled into trie units and replacement strings, which tests may alter before they
 * are serialized and attached to a normalizer. The last function joins both paths, starting each
 * damaged model from the same input.
 */
#include "tools/sentencepiece/sentencepiece_model_edits.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>

#include <cstring>

#include "darts_clone/darts.h"

namespace tools {
namespace {

using google::protobuf::internal::WireFormatLite;

// Field numbers of the model message, of a vocabulary entry and of the
// normalizer settings.
constexpr int kPiecesField = 1;
constexpr int kNormalizerField = 3;
constexpr int kDenormalizerField = 5;
constexpr int kPieceField = 1;
constexpr int kScoreField = 2;
constexpr int kTypeField = 3;
constexpr int kCharsMapField = 2;

// Appends to `out` what `write` writes.
template <typename Write>
void Append(std::string* out, Write write) {
  // The streams are destroyed in reverse order: `coded` hands back its unused buffer, then
  // `stream` goes. `out` is complete only after this function returns.
  google::protobuf::io::StringOutputStream stream(out);
  google::protobuf::io::CodedOutputStream coded(&stream);
  write(&coded);
}

}  // namespace

std::string AppendSentencePieces(std::string model, const std::vector<SentencePieceEntry>& pieces) {
  // An embedded message is preceded by its length, so each entry is encoded into `message` before
  // it is written as one piece field.
  Append(&model, [&](google::protobuf::io::CodedOutputStream* out) {
    std::string message;
    for (const SentencePieceEntry& entry : pieces) {
      message.clear();
      Append(&message, [&](google::protobuf::io::CodedOutputStream* entry_out) {
        WireFormatLite::WriteBytes(kPieceField, entry.piece, entry_out);
        WireFormatLite::WriteFloat(kScoreField, entry.score, entry_out);
        WireFormatLite::WriteInt32(kTypeField, entry.type, entry_out);
      });
      WireFormatLite::WriteBytes(kPiecesField, message, out);
    }
  });
  return model;
}

std::string WithPrecompiledCharsMap(std::string model, SentencePieceNormalizer which,
                                    const std::string& charsmap) {
  // Holds only the map field. A repeated singular message is merged when parsed, so the
  // normalizer's other settings survive.
  std::string settings;
  Append(&settings, [&](google::protobuf::io::CodedOutputStream* out) {
    WireFormatLite::WriteBytes(kCharsMapField, charsmap, out);
  });
  const int field =
      which == SentencePieceNormalizer::kNormalizer ? kNormalizerField : kDenormalizerField;
  Append(&model, [&](google::protobuf::io::CodedOutputStream* out) {
    WireFormatLite::WriteBytes(field, settings, out);
  });
  return model;
}

// Lays out the distinct replacements first, then gives each key its replacement's offset. For C ->
// c and A -> a the text is "a\0c\0", and the keys A and C get 0 and 2.
PrecompiledCharsMap PrecompiledCharsMap::Compile(const std::map<std::string, std::string>& rules) {
  PrecompiledCharsMap map;
  std::map<std::string, int> offsets;
  for (const auto& [input, replacement] : rules) offsets[replacement] = 0;
  for (auto& [replacement, offset] : offsets) {
    offset = static_cast<int>(map.normalized.size());
    map.normalized += replacement;
    map.normalized += '\0';
  }
  // The rules are in key order already, as the trie's builder needs them.
  std::vector<const char*> keys;
  std::vector<int> values;
  for (const auto& [input, replacement] : rules) {
    // These pointers refer to strings owned by `rules`, which must stay unchanged until the trie
    // is built.
    keys.push_back(input.c_str());
    values.push_back(offsets[replacement]);
  }
  Darts::DoubleArray trie;
  // Without a lengths array the builder reads each key up to its NUL, hence the ban on NUL bytes
  // in inputs.
  trie.build(keys.size(), keys.data(), nullptr, values.data());
  map.units.resize(trie.size());
  // Copied because the array belongs to `trie` and is freed with it.
  std::memcpy(map.units.data(), trie.array(), trie.size() * trie.unit_size());
  return map;
}

std::string PrecompiledCharsMap::Serialize() const {
  const uint32_t trie_size = static_cast<uint32_t>(units.size() * sizeof(uint32_t));
  std::string blob;
  // Shifting puts the low byte first on any host: 256 units are 1024 bytes, written as 00 04 00
  // 00.
  for (int shift = 0; shift < 32; shift += 8) blob.push_back(static_cast<char>(trie_size >> shift));
  for (const uint32_t unit : units) {
    for (int shift = 0; shift < 32; shift += 8) blob.push_back(static_cast<char>(unit >> shift));
  }
  return blob + normalized;
}

std::map<std::string, std::string> NestedCharsMapRules(int depth) {
  std::map<std::string, std::string> rules;
  for (int n = 1; n <= depth; ++n) rules[std::string(n, 'a')] = "x";
  return rules;
}

std::vector<DamagedSentencePieceModel> DamagedSentencePieceModels(const std::string& model) {
  std::vector<SentencePieceEntry> nested_user_defined;
  // Each piece is a prefix of the next, so a run of 65 letters q matches all 65 at its start.
  for (int n = 1; n <= 65; ++n) nested_user_defined.push_back({std::string(n, 'q'), 0, 4});

  const PrecompiledCharsMap good = PrecompiledCharsMap::Compile({{"C", "c"}, {"A", "a"}});
  PrecompiledCharsMap root_outside = good;
  root_outside.units[0] = uint32_t{1} << 30;  // children at 2^20, far past the units
  PrecompiledCharsMap value_outside = good;
  for (uint32_t& unit : value_outside.units) {
    if (unit >> 31) unit = 0xFFFFFFFFu;  // every value unit names offset 2^31 - 1
  }
  PrecompiledCharsMap unterminated = good;  // "a\0c\0" loses its last NUL
  unterminated.normalized.pop_back();
  PrecompiledCharsMap no_units = good;
  no_units.units.clear();
  // A rule for "a" whose node leads back to the root's children: "aaa..."
  // matches it at every byte.
  PrecompiledCharsMap loop;
  // With children based at 256, a byte c leads to unit 256 ^ c, which lies in 256..511, so 512
  // units cover every byte.
  loop.units.assign(512, 0);
  constexpr uint32_t kRootChildren = 256;
  constexpr uint32_t kHasLeaf = 0x100;
  const uint32_t a_node = kRootChildren ^ 'a';
  loop.units[0] = kRootChildren << 10;
  // The node is unit 256 ^ 97 = 353, and its stored offset 353 ^ 256 = 97 puts its children at 353
  // ^ 97 = 256 again. Another "a" therefore returns to unit 353, and the leaf flag makes each
  // visit a match.
  loop.units[a_node] = ((a_node ^ kRootChildren) << 10) | kHasLeaf | 'a';
  loop.units[kRootChildren] = 0x80000000u;  // the rule's value: offset 0
  // The explicit length keeps the terminating NUL in the string.
  loop.normalized = std::string("x\0", 2);

  // `model` is copied on each call, so the damages don't accumulate.
  auto map = [&model](const PrecompiledCharsMap& charsmap, SentencePieceNormalizer which =
                                                              SentencePieceNormalizer::kNormalizer) {
    return WithPrecompiledCharsMap(model, which, charsmap.Serialize());
  };
  return {
      {"a piece starting with a NUL byte",
       AppendSentencePieces(model, {{std::string("\0up", 3)}})},
      {"a user-defined piece starting with a NUL byte",
       AppendSentencePieces(model, {{"ok", 0, 4}, {std::string("\0up", 3), 0, 4}})},
      {"a NUL byte inside a piece", AppendSentencePieces(model, {{std::string("u\0p", 3)}})},
      {"65 nested user-defined pieces", AppendSentencePieces(model, nested_user_defined)},
      {"a trie node leading outside the trie", map(root_outside)},
      {"the same in the denormalizer", map(root_outside, SentencePieceNormalizer::kDenormalizer)},
      {"replacements outside the map", map(value_outside)},
      {"an unterminated replacement", map(unterminated)},
      {"a trie without units", map(no_units)},
      {"a trie that loops", map(loop)},
      {"33 nested rules", map(PrecompiledCharsMap::Compile(NestedCharsMapRules(33)))},
  };
}

}  // namespace tools
