/*
 * Selects an implementation by name and drives text through it. Convert works on a repaired copy
 * and moves through it in turns: a run without Chinese letters is copied, then a run of Chinese
 * letters is handed over, until the input is used up. The ConvertString overloads end in that same
 * loop; those taking a language or a code only choose the direction first. The constructors set
 * the implementation or stop the process, which is why the loop calls it without a null check.
 */
#include "i18n/cjk/c2c/c2c_converter.h"

#include <glog/logging.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "absl/flags/flag.h"
#include "absl/strings/str_split.h"
#include "i18n/identifiers/language_info.h"
#include "i18n/identifiers/script_code.h"
#include "re2/re2.h"
#include "util/utf8/unicode_props.h"
#include "util/utf8/unilib.h"

ABSL_FLAG(std::string, c2c_converter, "C2CConverter021606",
          "Registered name of the Chinese script converter implementation, "
          "optionally followed by '+' and an argument.");

namespace {

// Buffers of at most this many bytes live on the stack.
constexpr size_t kInlineBytes = 256;
using Buffer = absl::InlinedVector<char, kInlineBytes>;

// The span functions take int lengths: longer text is scanned in pieces.
int ClampedLength(size_t length) {
  // The minimum is taken in size_t before the cast, so a length beyond the int range cannot turn
  // negative.
  return static_cast<int>(
      std::min<size_t>(length, std::numeric_limits<int>::max()));
}

// Replaces every byte at which no well-formed UTF-8 character starts by a
// space.
void MakeStructurallyValid(char* text, size_t length) {
  size_t i = 0;
  while (i < length) {
    char32 code_point;
    const int consumed =
        UniLib::DecodeStrict(text + i, ClampedLength(std::min<size_t>(
                                           length - i, 4)),
                             &code_point);
    // U+FFFD marks a decoding failure, but the text may also contain that character itself as EF
    // BF BD. Comparing the bytes keeps a real one from being replaced.
    const bool ill_formed =
        code_point == 0xFFFD &&
        !(consumed == 3 && std::memcmp(text + i, "\xEF\xBF\xBD", 3) == 0);
    if (ill_formed) {
      // One byte is exchanged for one byte, so the length stays the same. Moving on by just one
      // byte lets a valid character that starts at the next byte survive.
      text[i] = ' ';
      ++i;
    } else {
      i += consumed;
    }
  }
}

}  // namespace

C2CConverter::C2CConverter() {
  // The flag is read at each construction, so a later change affects only converters made after
  // it.
  const std::string name = absl::GetFlag(FLAGS_c2c_converter);
  Initialize(name.c_str());
}

C2CConverter::C2CConverter(const char* module_and_version) {
  Initialize(module_and_version);
}

C2CConverter::C2CConverter(
    std::unique_ptr<C2CConverterInterface> implementation)
    : implementation_(std::move(implementation)) {
  // Tests the member, because the parameter has already been moved from and is null here.
  CHECK(implementation_ != nullptr) << "implementation != nullptr";
}

void C2CConverter::Initialize(const char* module_and_version) {
  CHECK(module_and_version != nullptr) << "module_and_version != nullptr";
  std::string name = module_and_version;
  if (RE2::FullMatch(name, R"(\d{6})")) {
    name = "C2CConverterBTWrapper+" + name;
  }
  // Empty parts are dropped, so "Name+" is the same as "Name" and passes a null argument. An empty
  // name or a lone "+" leaves no parts and fails the check below.
  std::vector<std::string> split =
      absl::StrSplit(name, '+', absl::SkipEmpty());
  CHECK(split.size() == 1 || split.size() == 2)
      << "split.size() == 1 || split.size() == 2";
  const std::string& c2c_converter = split[0];
  VLOG(1) << "The c2c_converter is: " << c2c_converter;
  CHECK(C2CConverterInterfaceRegisterer::IsValidName(c2c_converter))
      << "C2CConverterInterfaceRegisterer::IsValidName(c2c_converter)";
  // The argument points into split, which ends with this function, so a creator must copy it to
  // keep it.
  implementation_ = C2CConverterInterfaceRegisterer::Create(
      c2c_converter, split.size() == 2 ? split[1].c_str() : nullptr);
  CHECK(implementation_ != nullptr) << "implementation_ != nullptr";
}

bool C2CConverter::Convert(const char* in, size_t in_len, char* out,
                           size_t* out_len, C2CDirection direction) const {
  // out_len is overwritten only on success. After a failure it still holds the capacity, though
  // part of the output may already be written.
  const size_t capacity = *out_len;
  if (capacity < in_len) {
    LOG(ERROR) << "C2CConverter::Convert(): output buffer size (" << capacity
               << ") too small; it should be at least as large as the input "
                  "size ("
               << in_len << ")";
    return false;
  }
  if (in_len < 1 || capacity < 1) return false;
  Buffer scratch(in, in + in_len);
  MakeStructurallyValid(scratch.data(), in_len);

  const char* text = scratch.data();
  size_t position = 0;
  size_t written = 0;
  while (position < in_len) {
    const size_t left = in_len - position;
    const size_t other = UnicodeProps::SpanUTF8NotChineseLetter(
        text + position, ClampedLength(left));
    // written never exceeds capacity, so the subtraction cannot wrap. With capacity 10 and 7 bytes
    // written, a run of 4 is refused because only 3 are left.
    if (other > capacity - written) return false;
    std::memcpy(out + written, text + position, other);
    written += other;
    position += other;

    const size_t letters = UnicodeProps::SpanUTF8ChineseLetter(
        text + position, ClampedLength(in_len - position));
    if (letters > 0) {
      // Goes in as the room left and comes back as the bytes written. A count above that room is
      // refused before written moves, which keeps the subtraction above valid.
      size_t converted = capacity - written;
      if (!implementation_->Convert(text + position, letters, out + written,
                                    &converted, direction) ||
          converted > capacity - written) {
        return false;
      }
      written += converted;
      position += letters;
    } else if (other == 0 && position < in_len) {
      // Neither span moved: a character cut at a piece boundary of a very
      // long text. Copy its first byte as other text.
      if (written == capacity) return false;
      // Moving by one byte guarantees progress; without it the loop would never end here.
      out[written++] = text[position++];
    }
  }
  *out_len = written;
  return true;
}

bool C2CConverter::ConvertString(std::string* text,
                                 C2CDirection direction) const {
  const size_t size = text->size();
  // Keeps 6 * size + 1 from overflowing. An empty text passes this test, but Convert refuses it,
  // so the result is false.
  if (size > (std::numeric_limits<size_t>::max() - 1) / 6) return false;
  Buffer out(6 * size + 1);
  size_t out_len = out.size();
  if (!Convert(text->data(), size, out.data(), &out_len, direction)) {
    return false;
  }
  text->assign(out.data(), out_len);
  return true;
}

bool C2CConverter::ConvertString(std::string* text,
                                 i18n::languages::Language language) const {
  CHECK(text != nullptr) << "utf8str";
  if (language == i18n::languages::CHINESE_T) {
    return ConvertString(text, TC2SC);
  }
  if (language == i18n::languages::CHINESE) return ConvertString(text, SC2TC);
  return true;
}

bool C2CConverter::ConvertString(
    std::string* text, const i18n_identifiers::LanguageCode& code) const {
  CHECK(text != nullptr) << "utf8str";
  const i18n_identifiers::ScriptCode script =
      i18n_identifiers::LanguageInfo::GetSingleton().GetChineseScriptCode(code);
  if (script == i18n_utils::ScriptCodeFromUScriptCode(USCRIPT_TRADITIONAL_HAN)) {
    return ConvertString(text, TC2SC);
  }
  if (script == i18n_utils::ScriptCodeFromUScriptCode(USCRIPT_SIMPLIFIED_HAN)) {
    return ConvertString(text, SC2TC);
  }
  // No Chinese script means there is nothing to convert, which counts as success even for an empty
  // text.
  return true;
}
