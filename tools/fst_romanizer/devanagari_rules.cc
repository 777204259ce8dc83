/*
 * Reads the character table once, turning digits and independent vowels into rules at once and
 * collecting consonants and vowel signs. The two collections are crossed only after the last line,
 * because a consonant's rules need every sign, wherever it stands in the table.
 */
#include "tools/fst_romanizer/devanagari_rules.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace tools {
namespace {

std::string Utf8(int c) {
  std::string s;
  fst::LabelsToUTF8String(std::vector<int>{c}, &s);
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsConsonant(int c) { return (c >= 0x915 && c <= 0x939) || (c >= 0x958 && c <= 0x95F); }

}  // namespace

std::vector<RewriteRule> DevanagariRulesFromUnicodeData(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::pair<int, std::string>> consonants;  // code point, root ("kh")
  std::vector<std::pair<int, std::string>> signs;       // vowel signs
  std::vector<RewriteRule> rules;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ';');) fields.push_back(field);
    // The digit's value is read from field 8, so shorter lines are skipped.
    if (fields.size() < 9) continue;
    const int c = std::stoi(fields[0], nullptr, 16);
    if (c < 0x900 || c > 0x97F) continue;
    const std::string& name = fields[1];
    const std::string last = Lower(name.substr(name.rfind(' ') + 1));
    if (name.rfind("DEVANAGARI DIGIT ", 0) == 0) {
      rules.push_back({fields[8], Utf8(c), 0.0f});
    } else if (name.rfind("DEVANAGARI VOWEL SIGN ", 0) == 0 &&
               name.find(' ', 22) == std::string::npos) {
      // Position 22 is just past the prefix, so only signs whose remaining name is a single word
      // are taken.
      signs.emplace_back(c, last);
    } else if (name.rfind("DEVANAGARI LETTER ", 0) == 0 &&
               name.find(' ', 18) == std::string::npos) {
      // The final "a" is cut off to get the root: "kha" gives "kh". A root is never empty.
      if (IsConsonant(c) && last.size() > 1 && last.back() == 'a') {
        consonants.emplace_back(c, last.substr(0, last.size() - 1));
      } else if (c >= 0x905 && c <= 0x914) {
        rules.push_back({last, Utf8(c), 0.0f});  // an independent vowel
      }
    }
  }
  const std::string virama = Utf8(0x94D);
  // For the root "k" this gives "ka" and, at cost 0.5, "k" for the bare letter, "k" for the letter
  // with virama, and "ki" with the sign I.
  for (const auto& [c, root] : consonants) {
    rules.push_back({root + "a", Utf8(c), 0.0f});
    rules.push_back({root, Utf8(c), 0.5f});
    rules.push_back({root, Utf8(c) + virama, 0.0f});
    for (const auto& [sign, vowel] : signs)
      rules.push_back({root + vowel, Utf8(c) + Utf8(sign), 0.0f});
  }
  return rules;
}

}  // namespace tools
