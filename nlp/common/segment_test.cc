/*
 * Pins the wire format and the text form of the segment messages. Expected bytes are put together
 * by the small encoders below rather than by the protobuf library, so a changed field number, wire
 * type or enum value shows up as a byte difference. The parsing tests feed such bytes in and check
 * what the messages report about missing, unknown and extension data.
 */
#include <string>

#include "gtest/gtest.h"
#include "nlp/common/segment.pb.h"
#include "nlp/common/segment_debug_string.h"

namespace nlp {
namespace {

// Wire helpers for hand-made messages.
std::string Varint(uint64_t v) {
  std::string out;
  // Seven bits go into each byte, lowest group first, and the high bit says that more follow. 300
  // is 0x12C, so it gives 0xAC and then 0x02.
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
  return out;
}
// The low three bits hold the wire type and the rest the field number. Tag(1, 0) is the single
// byte 0x08, while Tag(21, 0) is 168 and already needs two bytes, 0xA8 0x01.
std::string Tag(int field, int wire_type) {
  return Varint((static_cast<uint64_t>(field) << 3) | wire_type);
}
// Strings and nested messages share this form, so calls can be nested from the innermost message
// outwards. LengthDelimited(1, "abc") is 0x0A 0x03 followed by the three letters.
std::string LengthDelimited(int field, const std::string& bytes) {
  return Tag(field, 2) + Varint(bytes.size()) + bytes;
}

TEST(SegmentMessagesTest, TokenFieldsAreWrittenInNumberOrder) {
  Token token;
  token.set_raw("abc");
  token.set_surface("abc");
  token.add_annotations()->set_type(TokenAnnotation::META_TOKEN);
  const std::string expected = LengthDelimited(1, "abc") +
                               LengthDelimited(2, "abc") +
                               LengthDelimited(3, Tag(1, 0) + Varint(52));
  EXPECT_EQ(token.SerializeAsString(), expected);
}

TEST(SegmentMessagesTest, EnumerationNamesAndMembership) {
  // 13 is a gap inside the range of the enum, and the name of a non-member is an empty string.
  EXPECT_EQ(TokenAnnotation_AnnotationTypes_Name(13), "");
  EXPECT_FALSE(TokenAnnotation_AnnotationTypes_IsValid(13));
  EXPECT_TRUE(TokenAnnotation_AnnotationTypes_IsValid(55));
  EXPECT_FALSE(TokenAnnotation_AnnotationTypes_IsValid(56));
  EXPECT_EQ(TokenAnnotation_AnnotationTypes_Name(
                TokenAnnotation::BEGIN_AND_END_BYTES),
            "BEGIN_AND_END_BYTES");
  EXPECT_FALSE(SegmentAnnotation_AnnotationTypes_IsValid(3));
  EXPECT_TRUE(SegmentAnnotation_AnnotationTypes_IsValid(26));

  SegmentAnnotation_AnnotationTypes value = SegmentAnnotation::TYPE;
  EXPECT_TRUE(SegmentAnnotation_AnnotationTypes_Parse("PIECE_IDS", &value));
  EXPECT_EQ(value, 25);
  // Names match by exact case, and a failed parse must not touch the output value.
  EXPECT_FALSE(SegmentAnnotation_AnnotationTypes_Parse("piece_ids", &value));
  EXPECT_EQ(value, 25);  // left alone
}

TEST(SegmentMessagesTest, PieceIdsAreWrittenUnpacked) {
  SegmentAnnotation annotation;
  annotation.set_type(SegmentAnnotation::PIECE_IDS);
  annotation.add_ids(5);
  annotation.add_ids(300);
  // Each id carries its own tag with wire type 0. A packed field would write one tag with wire
  // type 2 and a common length, which changes the bytes.
  EXPECT_EQ(annotation.SerializeAsString(),
            Tag(1, 0) + Varint(25) + Tag(4, 0) + Varint(5) + Tag(4, 0) +
                Varint(300));
}

TEST(SegmentMessagesTest, RequiredFieldsDecideTheOrdinaryParse) {
  // A USER_INPUT annotation whose span lacks `end`.
  const std::string span = Tag(21, 0) + Varint(0);
  const std::string label = LengthDelimited(2, span);
  const std::string annotation =
      Tag(1, 0) + Varint(9) + LengthDelimited(3, label);
  const std::string bytes = LengthDelimited(2, annotation);
  Segment segment;
  // The bytes are well formed; the parse fails only because a required field is missing three
  // levels down. The partial parse skips that check and keeps what was read.
  EXPECT_FALSE(segment.ParseFromString(bytes));
  EXPECT_TRUE(segment.ParsePartialFromString(bytes));
  EXPECT_EQ(segment.annotations(0).labels(0).spans(0).begin(), 0);
  EXPECT_FALSE(segment.annotations(0).labels(0).spans(0).has_end());

  // With `end` the same segment parses.
  const std::string full_span = span + Tag(22, 0) + Varint(3);
  // ParseFromString clears the message first, so nothing from the partial parse above carries
  // over.
  EXPECT_TRUE(segment.ParseFromString(LengthDelimited(
      2, Tag(1, 0) + Varint(9) +
             LengthDelimited(3, LengthDelimited(2, full_span)))));
}

TEST(SegmentMessagesTest, UnknownTypeValuesStayUnknown) {
  TokenAnnotation annotation;
  // Type 13 is not a member.
  ASSERT_TRUE(annotation.ParsePartialFromString(Tag(1, 0) + Varint(13)));
  EXPECT_FALSE(annotation.has_type());
  EXPECT_FALSE(annotation.IsInitialized());
  // The unrecognised number is kept with the unknown fields, so it is written back although
  // has_type is false and the required type counts as missing.
  EXPECT_EQ(annotation.SerializePartialAsString(), Tag(1, 0) + Varint(13));
}

TEST(SegmentMessagesTest, ExtensionDataSurvivesCopies) {
  Segment original;
  original.add_annotations()->set_type(SegmentAnnotation::HAS_PERIOD_TRICK);
  const std::string extension = Tag(200, 0) + Varint(7);
  // Parsing replaces the old content, so the message's own bytes are serialized first and the
  // extension is appended to them.
  ASSERT_TRUE(original.ParseFromString(original.SerializeAsString() +
                                       extension));
  Segment copy = original;
  const std::string bytes = copy.SerializeAsString();
  EXPECT_EQ(bytes, LengthDelimited(2, Tag(1, 0) + Varint(15)) + extension);
  Segment merged;
  merged.MergeFrom(copy);
  EXPECT_EQ(merged.SerializeAsString(), bytes);
}

TEST(SegmentMessagesTest, DebugStringShowsSetFields) {
  Segment segment;
  Token* token = segment.add_tokens();
  token->set_raw("a\"b");
  token->set_surface("x");
  TokenAnnotation* span = token->add_annotations();
  span->set_type(TokenAnnotation::BEGIN_AND_END_BYTES);
  // Position 0 must still be printed: the text depends on whether a field is set, not on its
  // value.
  span->add_labels()->set_position(0);
  span->add_labels()->set_position(3);
  SegmentAnnotation* input = segment.add_annotations();
  input->set_type(SegmentAnnotation::USER_INPUT);
  auto* label_span = input->add_labels()->add_spans();
  label_span->set_begin(0);
  label_span->set_end(1);
  label_span->set_text("a\"b");
  EXPECT_EQ(DebugString(segment),
            "tokens { raw: \"a\\\"b\" surface: \"x\" annotations { type: "
            "BEGIN_AND_END_BYTES labels { position: 0 } labels { position: 3 "
            "} } } annotations { type: USER_INPUT labels { spans { begin: 0 "
            "end: 1 text: \"a\\\"b\" } } }");
}

}  // namespace
}  // namespace nlp
