// Writes the one-character map of the Unicode normalizer from its rules
// file, resolving the rules that read Unicode data (NFKC and NFD forms,
// decomposition mappings, digit values) with ICU.
//
//   gen_char_map RULES OUTPUT           writes OUTPUT
//   gen_char_map --check RULES OUTPUT   exits 1 when OUTPUT differs
//
// The output is a list of C++ initializers {code point, "replacement"},
// sorted by code point, one per line with the character's name.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "unicode/normalizer2.h"
#include "unicode/uchar.h"
#include "unicode/unistr.h"
#include "unicode/utf8.h"

namespace {

using Row = std::vector<UChar32>;

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  std::cerr << where << ": " << what << "\n";
  std::exit(2);
}

std::vector<UChar32> ToCodePoints(const icu::UnicodeString& s) {
  std::vector<UChar32> out;
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
    out.push_back(s.char32At(i));
  }
  return out;
}

const icu::Normalizer2& Instance(const char* which) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = std::string(which) == "nfkc"
                                  ? icu::Normalizer2::getNFKCInstance(status)
                                  : icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) Fail("ICU", u_errorName(status));
  return *n;
}

std::vector<UChar32> Normalize(const char* which, UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out =
      Instance(which).normalize(icu::UnicodeString(c), status);
  if (U_FAILURE(status)) Fail("ICU", u_errorName(status));
  return ToCodePoints(out);
}

// Splits each letter whose canonical decomposition is "letter U+0654".
std::vector<UChar32> SplitHamza(const std::vector<UChar32>& in) {
  std::vector<UChar32> out;
  for (UChar32 c : in) {
    icu::UnicodeString raw;
    std::vector<UChar32> parts;
    if (Instance("nfd").getRawDecomposition(c, raw)) parts = ToCodePoints(raw);
    if (parts.size() == 2 && parts[1] == 0x0654) {
      out.insert(out.end(), parts.begin(), parts.end());
    } else {
      out.push_back(c);
    }
  }
  return out;
}

UChar32 ParseHex(const std::string& text, const std::string& where) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 16);
  if (text.empty() || *end != '\0' || value < 0 || value > 0x10FFFF) {
    Fail(where, "not a code point: " + text);
  }
  return static_cast<UChar32>(value);
}

// The rows of the rules file, by code point; an empty optional row is
// "keep", which removes the character.
std::map<UChar32, Row> ReadRules(const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail(path, "cannot read");
  std::map<UChar32, Row> rows;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = path + ":" + std::to_string(number);
    std::istringstream words(line);
    std::string range, action;
    if (!(words >> range) || range[0] == '#') continue;
    if (!(words >> action)) Fail(where, "no action");
    UChar32 first, last;
    if (const size_t dots = range.find(".."); dots != std::string::npos) {
      first = ParseHex(range.substr(0, dots), where);
      last = ParseHex(range.substr(dots + 2), where);
    } else {
      first = last = ParseHex(range, where);
    }
    if (last < first) Fail(where, "empty range");

    Row given;
    UChar32 shift_to = 0;
    if (action == "=") {
      std::string rest;
      std::getline(words, rest);
      for (size_t i = 0; i < rest.size();) {
        if (rest[i] == ' ') {
          ++i;
        } else if (rest[i] == '"') {
          const size_t close = rest.find('"', i + 1);
          if (close == std::string::npos) Fail(where, "unclosed quote");
          for (size_t j = i + 1; j < close; ++j) {
            if (static_cast<unsigned char>(rest[j]) >= 0x80) {
              Fail(where, "quoted text must be ASCII");
            }
            given.push_back(static_cast<unsigned char>(rest[j]));
          }
          i = close + 1;
        } else {
          const size_t end = rest.find(' ', i);
          given.push_back(ParseHex(rest.substr(i, end - i), where));
          i = end == std::string::npos ? rest.size() : end;
        }
      }
      if (given.empty()) Fail(where, "use delete for an empty replacement");
    } else if (action == "shift") {
      std::string target;
      if (!(words >> target)) Fail(where, "shift needs a target");
      shift_to = ParseHex(target, where);
    } else if (action != "nfkc" && action != "nfkc-hamza" && action != "nfd" &&
               action != "compat" && action != "digit" && action != "delete" &&
               action != "keep") {
      Fail(where, "unknown action " + action);
    }

    for (UChar32 c = first; c <= last; ++c) {
      Row row;
      if (action == "=") {
        row = given;
      } else if (action == "shift") {
        row = {shift_to + (c - first)};
      } else if (action == "delete") {
        row = {};
      } else if (action == "keep") {
        rows.erase(c);
        continue;
      } else if (action == "digit") {
        const int32_t value = u_charDigitValue(c);
        if (value < 0 || value > 9) Fail(where, "no digit value");
        row = {'0' + value};
      } else if (action == "compat") {
        icu::UnicodeString raw;
        if (!Instance("nfkc").getRawDecomposition(c, raw)) continue;
        row = ToCodePoints(raw);
      } else {
        row = Normalize(action == "nfd" ? "nfd" : "nfkc", c);
        if (action == "nfkc-hamza") row = SplitHamza(row);
        if (row == Row{c}) continue;  // unchanged: no row
      }
      rows[c] = row;
    }
  }
  return rows;
}

std::string Utf8(const Row& row) {
  std::string out;
  for (UChar32 c : row) {
    char buffer[4];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, 4, c, error);
    if (error) Fail("output", "bad code point");
    out.append(buffer, length);
  }
  return out;
}

// A C string literal of UTF-8 text: printable ASCII as it is, other bytes as
// hex escapes (closing the literal when a hex digit would follow one).
std::string Literal(const std::string& bytes) {
  std::string out = "\"";
  bool after_escape = false;
  for (unsigned char b : bytes) {
    if (b >= 0x20 && b < 0x7F) {
      if (after_escape && std::isxdigit(b)) out += "\" \"";
      if (b == '"' || b == '\\') out += '\\';
      out += static_cast<char>(b);
      after_escape = false;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof(escape), "\\x%02X", b);
      out += escape;
      after_escape = true;
    }
  }
  return out + "\"";
}

std::string Render(const std::map<UChar32, Row>& rows) {
  std::ostringstream out;
  out << "// Generated by tools/unicode_normalizer/gen_char_map from\n"
         "// tools/unicode_normalizer/char_map_rules.txt; do not edit.\n"
         "// {code point, replacement}; an empty replacement deletes the "
         "character.\n";
  for (const auto& [c, row] : rows) {
    char code[16];
    std::snprintf(code, sizeof(code), "0x%04X", static_cast<unsigned>(c));
    UErrorCode status = U_ZERO_ERROR;
    char name[128] = "";
    u_charName(c, U_UNICODE_CHAR_NAME, name, sizeof(name), &status);
    out << "{" << code << ", " << Literal(Utf8(row)) << "},  // " << name
        << "\n";
  }
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 4 && std::string(argv[1]) == "--check";
  if (argc != 3 && !check) {
    std::cerr << "usage: gen_char_map [--check] RULES OUTPUT\n";
    return 2;
  }
  const std::string rules = argv[check ? 2 : 1];
  const std::string output = argv[check ? 3 : 2];
  const std::string text = Render(ReadRules(rules));
  if (check) {
    std::ifstream in(output, std::ios::binary);
    std::stringstream current;
    current << in.rdbuf();
    if (!in || current.str() != text) {
      std::cerr << output << " is out of date; regenerate it with\n  "
                << argv[0] << " " << rules << " " << output << "\n";
      return 1;
    }
    return 0;
  }
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) Fail(output, "cannot write");
  return 0;
}
