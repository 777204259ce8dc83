// A SentencePiece model behind an interface of ours. SentencePiece's header
// declares its own absl::string_view, which clashes with abseil's, so the
// library is reached only through this class, whose implementation is the
// one source file that includes that header; this header includes no
// abseil header either.
//
// Models come from downloads: loading refuses bytes that do not parse as a
// model, models SentencePiece would read outside of, crash on or hold too
// much memory for (sentencepiece_model_check.h), and ids outside the
// model's vocabulary are refused before they reach the library. Errors are
// returned as text (`error`), never logged.
//
// A loaded model is read-only except SetEncodeExtraOptions, which belongs
// to setting it up; encoding and decoding may then run on several threads
// at once.
#ifndef UTIL_SENTENCEPIECE_SENTENCEPIECE_MODEL_H_
#define UTIL_SENTENCEPIECE_SENTENCEPIECE_MODEL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace util {

class SentencePieceModel {
 public:
  // The training algorithm recorded in the model (its trainer settings' model
  // type; unigram when the model does not say).
  enum class Type { kUnigram = 1, kBpe = 2, kWord = 3, kChar = 4 };

  struct Piece {
    std::string piece;    // the vocabulary entry
    std::string surface;  // the input bytes it stands for
    int id = 0;
    uint32_t begin = 0;  // byte offsets of the surface in the input
    uint32_t end = 0;
  };

  // Null, with `error` set, when the bytes are not a model.
  static std::unique_ptr<SentencePieceModel> Load(std::string_view serialized, std::string* error);
  ~SentencePieceModel();
  SentencePieceModel(const SentencePieceModel&) = delete;
  SentencePieceModel& operator=(const SentencePieceModel&) = delete;

  // Options applied to every encoding, ':'-separated ("eos" appends the
  // end-of-sentence piece, "bos" prepends the start, "reverse").
  bool SetEncodeExtraOptions(std::string_view options, std::string* error);

  // The pieces of the text, in order.
  bool Encode(std::string_view text, std::vector<Piece>* pieces, std::string* error) const;
  // One sampled segmentation (unigram and BPE models): from the `nbest_size`
  // best (all when negative), smoothed by `alpha`.
  bool SampleEncode(std::string_view text, int nbest_size, float alpha, std::vector<Piece>* pieces,
                    std::string* error) const;
  // The pieces of the ids; an id outside 0 .. PieceSize() - 1 is refused.
  bool Decode(const std::vector<int>& ids, std::vector<Piece>* pieces, std::string* error) const;

  // False for an id outside the vocabulary.
  bool IsUnknown(int id) const;
  int unk_id() const;
  int eos_id() const;
  int PieceSize() const;
  Type type() const { return type_; }

 private:
  struct Impl;
  SentencePieceModel(std::unique_ptr<Impl> impl, Type type);

  std::unique_ptr<Impl> impl_;
  Type type_;
};

}  // namespace util

#endif  // UTIL_SENTENCEPIECE_SENTENCEPIECE_MODEL_H_
