/*
 * Renders segment, token and annotation messages as one-line text, walking each message from the
 * outside in and building the text from the inside out. A nested message is first rendered to a
 * string of its own, which is then wrapped in braces under its field name and appended to the
 * parent's text. The output string itself carries the separator state: a space goes in only when
 * something is already there, so no caller has to track which field came first.
 */
#include "nlp/common/segment_debug_string.h"

#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"

namespace nlp {
namespace {

void Field(std::string* out, absl::string_view name, absl::string_view value) {
  if (!out->empty()) out->push_back(' ');
  absl::StrAppend(out, name, ": ", value);
}

// Escaping keeps the result on one line and its end unambiguous: a newline becomes \n and a"b
// becomes "a\"b". CEscape also turns bytes outside printable ASCII into octal escapes, so UTF-8
// text appears as byte codes.
std::string Quoted(const std::string& text) {
  return absl::StrCat("\"", absl::CEscape(text), "\"");
}

std::string Nested(absl::string_view name, const std::string& inner) {
  // An empty message gives "name { }" with one space between the braces, not two.
  return absl::StrCat(name, " { ", inner, inner.empty() ? "" : " ", "}");
}

void AppendNested(std::string* out, absl::string_view name,
                  const std::string& inner) {
  if (!out->empty()) out->push_back(' ');
  out->append(Nested(name, inner));
}

std::string LabelString(const TokenAnnotation_Label& label) {
  std::string out;
  if (label.has_name()) Field(&out, "name", Quoted(label.name()));
  if (label.has_text()) Field(&out, "text", Quoted(label.text()));
  if (label.has_score()) Field(&out, "score", absl::StrCat(label.score()));
  if (label.has_position()) {
    Field(&out, "position", absl::StrCat(label.position()));
  }
  if (label.has_flag()) Field(&out, "flag", label.flag() ? "true" : "false");
  return out;
}

std::string SpanString(const SegmentAnnotation_Label_Span& span) {
  std::string out;
  if (span.has_begin()) Field(&out, "begin", absl::StrCat(span.begin()));
  if (span.has_end()) Field(&out, "end", absl::StrCat(span.end()));
  if (span.has_text()) Field(&out, "text", Quoted(span.text()));
  if (span.has_score()) Field(&out, "score", absl::StrCat(span.score()));
  if (span.has_value()) Field(&out, "value", absl::StrCat(span.value()));
  if (span.has_flag()) Field(&out, "flag", span.flag() ? "true" : "false");
  return out;
}

}  // namespace

std::string DebugString(const TokenAnnotation& annotation) {
  std::string out;
  if (annotation.has_type()) {
    Field(&out, "type", TokenAnnotation_AnnotationTypes_Name(annotation.type()));
  }
  for (const auto& label : annotation.labels()) {
    AppendNested(&out, "labels", LabelString(label));
  }
  return out;
}

std::string DebugString(const Token& token) {
  std::string out;
  if (token.has_raw()) Field(&out, "raw", Quoted(token.raw()));
  if (token.has_surface()) Field(&out, "surface", Quoted(token.surface()));
  for (const auto& annotation : token.annotations()) {
    AppendNested(&out, "annotations", DebugString(annotation));
  }
  return out;
}

std::string DebugString(const SegmentAnnotation& annotation) {
  std::string out;
  if (annotation.has_type()) {
    Field(&out, "type",
          SegmentAnnotation_AnnotationTypes_Name(annotation.type()));
  }
  for (const auto& label : annotation.labels()) {
    std::string inner;
    // Spans go in ahead of the name, which keeps to the header's field-number order; LabelString
    // starts with the name instead.
    for (const auto& span : label.spans()) {
      AppendNested(&inner, "spans", SpanString(span));
    }
    if (label.has_name()) Field(&inner, "name", Quoted(label.name()));
    AppendNested(&out, "labels", inner);
  }
  // Repeated numbers repeat the field name, as in "ids: 5 ids: 300", just as repeated messages do.
  for (int id : annotation.ids()) Field(&out, "ids", absl::StrCat(id));
  if (annotation.has_text()) Field(&out, "text", Quoted(annotation.text()));
  return out;
}

std::string DebugString(const Segment& segment) {
  std::string out;
  for (const auto& token : segment.tokens()) {
    AppendNested(&out, "tokens", DebugString(token));
  }
  for (const auto& annotation : segment.annotations()) {
    AppendNested(&out, "annotations", DebugString(annotation));
  }
  return out;
}

}  // namespace nlp
