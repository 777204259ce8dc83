// Edits of serialized SentencePiece models and writers of their normalizer
// maps, for tests and fuzz seeds that need models a trainer would never
// make (damaged ones included).
//
// A model is a protocol buffer: fields appended to its bytes add to its
// repeated fields (the vocabulary) and replace its singular ones (a
// normalizer's map), so every edit here appends to the model it is given.
// This header includes no abseil or SentencePiece header.
#ifndef TOOLS_SENTENCEPIECE_SENTENCEPIECE_MODEL_EDITS_H_
#define TOOLS_SENTENCEPIECE_SENTENCEPIECE_MODEL_EDITS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tools {

// A vocabulary entry. `type`: 1 normal, 2 unknown, 3 control, 4 user
// defined, 5 unused, 6 byte.
struct SentencePieceEntry {
  std::string piece;
  float score = 0;
  int type = 1;
};

// `model` with `pieces` after its own.
std::string AppendSentencePieces(std::string model, const std::vector<SentencePieceEntry>& pieces);

// The two normalizer settings of a model: the one applied to the input and
// the one applied to decoded text.
enum class SentencePieceNormalizer { kNormalizer, kDenormalizer };

// `model` whose normalizer `which` has `charsmap` as its precompiled map.
std::string WithPrecompiledCharsMap(std::string model, SentencePieceNormalizer which,
                                    const std::string& charsmap);

// A precompiled normalizer map ("precompiled_charsmap"): the 32-bit
// little-endian byte size of a double-array trie over input byte strings,
// the trie's units, then the NUL-terminated replacement strings; a key's
// value in the trie is the offset of its replacement among them.
struct PrecompiledCharsMap {
  std::vector<uint32_t> units;
  std::string normalized;

  // The map of `rules` (input -> replacement, inputs non-empty and without
  // NUL bytes), built as the trainer builds one (equal replacements stored
  // once) but without its limit on nested inputs.
  static PrecompiledCharsMap Compile(const std::map<std::string, std::string>& rules);

  std::string Serialize() const;
};

// Rules "a" -> "x", "aa" -> "x", ... up to `depth` letters: an input of
// `depth` letters matches all of them at its start.
std::map<std::string, std::string> NestedCharsMapRules(int depth);

// One damaged model and what is wrong with it.
struct DamagedSentencePieceModel {
  std::string what;
  std::string bytes;
};

// Models made from `model` (a trained one without user-defined pieces) that
// SentencePiece cannot load or use safely, one per kind of damage: pieces
// with NUL bytes (which its trie builder throws on), more nested user-defined
// pieces than its matcher has room for, and normalizer maps (of the
// normalizer or the denormalizer) whose trie leads outside itself, loops,
// names replacements outside the map or nests more rules than the normalizer
// has room for.
std::vector<DamagedSentencePieceModel> DamagedSentencePieceModels(const std::string& model);

}  // namespace tools

#endif  // TOOLS_SENTENCEPIECE_SENTENCEPIECE_MODEL_EDITS_H_
