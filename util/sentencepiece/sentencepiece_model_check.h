// Checks of a serialized SentencePiece model that SentencePiece itself does
// not make, run on the model's wire form before SentencePiece parses it (see
// sentencepiece_model.h). Includes no abseil or SentencePiece header.
//
// SentencePiece trusts what a trainer writes; a downloaded model may be
// damaged. What it would not survive is refused here:
// - Vocabulary pieces go into a trie of NUL-terminated keys: a piece holding
//   a NUL byte makes the trie's builder throw (or, past the first byte,
//   stands for a shorter piece than it is).
// - User-defined pieces are matched with room for 64 matches per position:
//   more of them nested in one another overrun that room.
// - A normalizer's precompiled map is a double-array trie that is walked
//   without bounds checks: every unit a walk can reach must lead to units
//   inside the trie, every value must name a NUL-terminated replacement, and
//   no input may match more than 32 rules at one position (the room the
//   normalizer gives them). A map that loops is refused as well.
// - Sizes: the vocabulary, each normalizer map and the memory the loaded
//   model takes in all are bounded (the limits below), since SentencePiece
//   holds several times a model's size per piece.
#ifndef UTIL_SENTENCEPIECE_SENTENCEPIECE_MODEL_CHECK_H_
#define UTIL_SENTENCEPIECE_SENTENCEPIECE_MODEL_CHECK_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace util {

// The largest vocabulary accepted: twice the largest real vocabularies
// (some 262,000 pieces).
inline constexpr size_t kMaxSentencePieces = size_t{1} << 19;
// The largest normalizer map accepted, in bytes: sixteen times the
// trainer's built-in maps (some 240 KB).
inline constexpr size_t kMaxPrecompiledCharsMapBytes = size_t{4} << 20;
// The most memory a model may take while it loads, as estimated from its
// bytes and its vocabulary (EstimatedSentencePieceMemory): a vocabulary of
// 262,144 pieces of 8 bytes is estimated at some 100 MiB.
inline constexpr size_t kMaxSentencePieceModelMemory = size_t{256} << 20;

// The most memory SentencePiece takes while loading a model of `pieces`
// vocabulary pieces with `piece_bytes` bytes of piece text in all, besides
// the model's bytes.
size_t EstimatedSentencePieceMemory(size_t pieces, size_t piece_bytes);

// False, with `error` set, when the model is one SentencePiece must not be
// given. Bytes that are not a model at all pass: SentencePiece's own parse
// refuses them. Reads the bytes where they are and takes a few MiB at most
// besides, whatever their size.
bool CheckSentencePieceModel(std::string_view serialized, std::string* error);

// False, with `error` set, for a normalizer map that the normalizer's walk
// could read outside of. An empty map (no normalization) and maps whose
// header the normalizer itself refuses pass.
bool CheckPrecompiledCharsMap(std::string_view charsmap, std::string* error);

}  // namespace util

#endif  // UTIL_SENTENCEPIECE_SENTENCEPIECE_MODEL_CHECK_H_
