/*
 * Shortens Malayalam letters spelled as three characters to their one-character forms and keeps a
 * map of the byte edits. NormalizeMalayalamChilluEncoding makes one GlobalReplaceWithOffsetMap
 * pass per table row. Each pass works on the text and the offsets left by the one before, so both
 * must be handed on together.
 */
#include "nlp/preproc/upp2/malayalam_chillu.h"

#include <glog/logging.h>
#include <unicode/edits.h>

#include "util/utf8/unilib.h"

namespace nlp {
namespace {

struct Chillu {
  const char* old_form;  // consonant, virama, zero-width joiner
  const char* atomic;
};

constexpr Chillu kChillus[] = {
    {"\u0D23\u0D4D\u200D", "\u0D7A"},  // chillu NN
    {"\u0D28\u0D4D\u200D", "\u0D7B"},  // chillu N
    {"\u0D30\u0D4D\u200D", "\u0D7C"},  // chillu RR
    {"\u0D32\u0D4D\u200D", "\u0D7D"},  // chillu L
    {"\u0D33\u0D4D\u200D", "\u0D7E"},  // chillu LL
};

}  // namespace

void GlobalReplaceWithOffsetMap(absl::string_view pattern,
                                absl::string_view replacement,
                                std::string* text, OffsetMap* offsets) {
  CHECK(text != nullptr) << "'s' must be non-null";
  if (pattern.empty()) return;
  // A view into *text, which must stay untouched until the final move; the output grows in result
  // meanwhile.
  const absl::string_view input(*text);
  size_t found = input.find(pattern);
  if (found == absl::string_view::npos) return;

  std::string result;
  icu::Edits edits;
  size_t position = 0;
  while (found != absl::string_view::npos) {
    const size_t kept = found - position;
    result.append(input.data() + position, kept);
    result.append(replacement.data(), replacement.size());
    if (kept > 0) edits.addUnchanged(static_cast<int32_t>(kept));
    edits.addReplace(0, static_cast<int32_t>(replacement.size()));
    // With the chillu table an occurrence is 9 bytes of UTF-8 and its replacement 3, so each hit
    // records 3 bytes in and 9 out and the text shrinks by 6.
    edits.addReplace(static_cast<int32_t>(pattern.size()), 0);
    position = found + pattern.size();
    found = input.find(pattern, position);
  }
  const size_t rest = input.size() - position;
  result.append(input.data() + position, rest);
  if (rest > 0) edits.addUnchanged(static_cast<int32_t>(rest));

  if (offsets != nullptr) {
    OffsetMap diff_offsetmap;
    diff_offsetmap.SetEdits(std::move(edits));
    // Copied because *offsets is both an input of the composition and its output.
    const OffsetMap base_offsetmap = *offsets;
    CHECK(OffsetMap::ComposeOffsetMap(&diff_offsetmap, &base_offsetmap,
                                      offsets))
        << "OffsetMap::ComposeOffsetMap(&diff_offsetmap, &base_offsetmap, "
           "offsetmap)";
  }
  *text = std::move(result);
}

void NormalizeMalayalamChilluEncoding(std::string* text, OffsetMap* offsets) {
  CHECK(text != nullptr) << "'s' must be non-null";
  CHECK(UniLib::IsStructurallyValid(*text))
      << "UniLib::IsStructurallyValid(*s) Invalid UTF-8";
  for (const Chillu& chillu : kChillus) {
    GlobalReplaceWithOffsetMap(chillu.old_form, chillu.atomic, text, offsets);
  }
}

}  // namespace nlp
