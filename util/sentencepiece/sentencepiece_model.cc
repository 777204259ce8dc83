// The only source file that includes SentencePiece's header: no abseil
// header may be included here (see sentencepiece_model.h).
#include "util/sentencepiece/sentencepiece_model.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <exception>
#include <limits>

#include "sentencepiece_processor.h"
#include "util/sentencepiece/sentencepiece_model_check.h"

namespace util {
namespace {

using google::protobuf::internal::WireFormatLite;

// Field numbers of the model message: its trainer settings, and their
// model type.
constexpr int kTrainerSpecField = 2;
constexpr int kModelTypeField = 3;

// The model type of a trainer settings message, read from its bytes; the last
// value wins as when a message is parsed. False when the bytes break off.
bool ReadModelType(google::protobuf::io::CodedInputStream* in, int* type) {
  // ReadTag returns 0 both at the end of the message and on a malformed tag; the test after the
  // loop tells the two apart.
  while (uint32_t tag = in->ReadTag()) {
    if (WireFormatLite::GetTagFieldNumber(tag) == kModelTypeField &&
        WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_VARINT) {
      uint32_t value;
      if (!in->ReadVarint32(&value)) return false;
      *type = static_cast<int>(value);
    } else if (!WireFormatLite::SkipField(in, tag)) {
      return false;
    }
  }
  return in->ConsumedEntireMessage();
}

// The model type recorded in a serialized model that SentencePiece has
// already accepted; unigram when it says nothing or something unknown.
SentencePieceModel::Type ModelTypeOf(std::string_view serialized) {
  // The value is kept across the whole scan, so a second settings message that names no type
  // leaves the one read earlier in place.
  int type = static_cast<int>(SentencePieceModel::Type::kUnigram);
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(serialized.data()),
                                            static_cast<int>(serialized.size()));
  while (uint32_t tag = in.ReadTag()) {
    if (WireFormatLite::GetTagFieldNumber(tag) == kTrainerSpecField &&
        WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      uint32_t length;
      if (!in.ReadVarint32(&length)) break;
      // The limit makes ReadTag return 0 at the end of the nested settings, which is what ends the
      // loop in ReadModelType. Popping it lets the outer loop go on with the fields behind them.
      const auto limit = in.PushLimit(static_cast<int>(length));
      if (!ReadModelType(&in, &type)) break;
      in.PopLimit(limit);
    } else if (!WireFormatLite::SkipField(&in, tag)) {
      break;
    }
  }
  // The enum has values 1 to 4, so a stored 0 or 5 gives unigram instead of a value without a
  // name. A varint too large for int turns negative in ReadModelType and is caught by the lower
  // bound.
  if (type < static_cast<int>(SentencePieceModel::Type::kUnigram) ||
      type > static_cast<int>(SentencePieceModel::Type::kChar)) {
    return SentencePieceModel::Type::kUnigram;
  }
  return static_cast<SentencePieceModel::Type>(type);
}

// Replaces whatever the caller's vector held. Each Piece owns copies of its strings, so the result
// outlives `text`, which is a local of the calling method.
void CopyPieces(sentencepiece::ImmutableSentencePieceText& text,
                std::vector<SentencePieceModel::Piece>* pieces) {
  pieces->clear();
  pieces->reserve(text.pieces_size());
  for (const auto& p : text.pieces()) {
    pieces->push_back({p.piece(), p.surface(), static_cast<int>(p.id()), p.begin(), p.end()});
  }
}

// Returns true on success, contrary to what the name suggests, so callers test `!Fail(...)` for an
// error. `error` is written only when the status is not ok.
bool Fail(const sentencepiece::util::Status& status, std::string* error) {
  if (status.ok()) return true;
  *error = status.ToString();
  return false;
}

}  // namespace

// Defined here so that the library's processor type stays out of the header.
struct SentencePieceModel::Impl {
  sentencepiece::SentencePieceProcessor processor;
};

SentencePieceModel::SentencePieceModel(std::unique_ptr<Impl> impl, Type type)
    : impl_(std::move(impl)), type_(type) {}

// Defaulted here and not in the header, because unique_ptr can delete an Impl only where the type
// is complete.
SentencePieceModel::~SentencePieceModel() = default;

// The order matters: the size test, then our own check of the raw bytes, and only then the
// library's parse. The model type is read last, from bytes the library has accepted.
std::unique_ptr<SentencePieceModel> SentencePieceModel::Load(std::string_view serialized,
                                                             std::string* error) {
  // Protobuf's stream takes its size as an int, and both the check and ModelTypeOf cast to it.
  if (serialized.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    *error = "model too large";
    return nullptr;
  }
  if (!CheckSentencePieceModel(serialized, error)) return nullptr;
  auto impl = std::make_unique<Impl>();
  // SentencePiece reports most faults of a model as a status, but its trie
  // builder throws (and so does an allocation): neither may leave here.
  try {
    if (!Fail(impl->processor.LoadFromSerializedProto(serialized), error)) return nullptr;
  } catch (const std::exception& e) {
    *error = std::string("the model cannot be loaded: ") + e.what();
    return nullptr;
  }
  // The constructor is private, so make_unique cannot call it.
  return std::unique_ptr<SentencePieceModel>(
      new SentencePieceModel(std::move(impl), ModelTypeOf(serialized)));
}

bool SentencePieceModel::SetEncodeExtraOptions(std::string_view options, std::string* error) {
  return Fail(impl_->processor.SetEncodeExtraOptions(options), error);
}

// When the library reports an error, `pieces` keeps its old content, as only CopyPieces writes to
// it.
bool SentencePieceModel::Encode(std::string_view text, std::vector<Piece>* pieces,
                                std::string* error) const {
  sentencepiece::ImmutableSentencePieceText result;
  if (!Fail(impl_->processor.Encode(text, result.mutable_proto()), error)) return false;
  CopyPieces(result, pieces);
  return true;
}

bool SentencePieceModel::SampleEncode(std::string_view text, int nbest_size, float alpha,
                                      std::vector<Piece>* pieces, std::string* error) const {
  sentencepiece::ImmutableSentencePieceText result;
  if (!Fail(impl_->processor.SampleEncode(text, nbest_size, alpha, result.mutable_proto()),
            error)) {
    return false;
  }
  CopyPieces(result, pieces);
  return true;
}

// All ids are checked before the library sees the first one. With 60 pieces, ids 0 to 59 pass, and
// 60 is refused with "id 60 is outside the vocabulary of 60 pieces".
bool SentencePieceModel::Decode(const std::vector<int>& ids, std::vector<Piece>* pieces,
                                std::string* error) const {
  const int size = PieceSize();
  for (const int id : ids) {
    if (id < 0 || id >= size) {
      *error = "id " + std::to_string(id) + " is outside the vocabulary of " +
               std::to_string(size) + " pieces";
      return false;
    }
  }
  sentencepiece::ImmutableSentencePieceText result;
  if (!Fail(impl_->processor.Decode(ids, result.mutable_proto()), error)) return false;
  CopyPieces(result, pieces);
  return true;
}

// The range tests come first so that short-circuiting keeps an outside id from reaching the
// processor.
bool SentencePieceModel::IsUnknown(int id) const {
  return id >= 0 && id < PieceSize() && impl_->processor.IsUnknown(id);
}

int SentencePieceModel::unk_id() const { return impl_->processor.unk_id(); }
int SentencePieceModel::eos_id() const { return impl_->processor.eos_id(); }
int SentencePieceModel::PieceSize() const { return impl_->processor.GetPieceSize(); }

}  // namespace util
