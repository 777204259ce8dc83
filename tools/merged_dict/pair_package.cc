/*
 * Turns a list of word pairs into four serialized files, keyed by file name. The writer `both`
 * takes the encodings and the two word lists first, because the direction writers need word
 * numbers and segment references that only it can give. Every pair is entered twice, once for each
 * direction. The files are serialized at the end, once all segments are in place.
 */
#include "tools/merged_dict/pair_package.h"

#include <cstdint>
#include <set>

#include "tools/decoder_options/decoder_options_writer.h"
#include "tools/merged_dict/merged_dict_writer.h"

namespace tools {
namespace {

// The high bytes of the code points of `words` above U+00FF: the blocks a
// two-byte encoding of them needs besides the first.
std::vector<uint8_t> Blocks(const std::vector<WordPair>& words) {
  std::set<uint8_t> blocks;
  for (const WordPair& pair : words) {
    const std::string& word = pair.word;
    for (size_t i = 0; i < word.size();) {
      const unsigned char lead = static_cast<unsigned char>(word[i]);
      // Expects well-formed UTF-8; the lead byte alone decides the length. For EC 84 9C the length
      // is 3, the mask 0x7F >> 3 = 0x0F leaves 0xC, and two continuation bytes make it 0xC11C, so
      // block 0xC1 is recorded.
      const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      char32_t code = length == 1 ? lead : lead & (0x7F >> length);
      for (size_t k = 1; k < length; ++k) code = code << 6 | (word[i + k] & 0x3F);
      if (code > 0xFF) blocks.insert(static_cast<uint8_t>(code >> 8));
      i += length;
    }
  }
  return {blocks.begin(), blocks.end()};
}

}  // namespace

std::map<std::string, std::string> EnglishPairPackage(const std::string& language,
                                                      i18n::languages::Language language_enum,
                                                      const std::vector<WordPair>& words) {
  MergedDictWriter both("en", language), from_en("en", language), from_other("en", language);
  EncodingSpec encoding;
  encoding.charactersize = 2;
  encoding.blocks = Blocks(words);
  // Blocks() skips code points up to U+00FF and returns ascending values, so putting 0x00 in front
  // keeps the list sorted.
  encoding.blocks.insert(encoding.blocks.begin(), 0x00);
  both.AddEncoding({});
  both.AddEncoding(encoding);
  std::vector<std::string> english, own;
  for (const WordPair& pair : words) {
    english.push_back(pair.english);
    own.push_back(pair.word);
  }
  const auto en = both.AddWords(kSharedWordsLangA, english);
  const auto other = both.AddWords(kSharedWordsLangB, own);
  std::map<uint32_t, uint32_t> en_other, other_en;
  for (const WordPair& pair : words) {
    // Both lookups need the word segments added above. If two pairs resolve to the same key
    // number, the later pair overwrites the earlier one in that direction.
    en_other[both.WordNumber(en, pair.english)] = PackedValue(both.WordNumber(other, pair.word), 8);
    other_en[both.WordNumber(other, pair.word)] = PackedValue(both.WordNumber(en, pair.english), 8);
  }
  from_en.AddTranslates(kTranslatesLangA, 2, both.Ref(en).nextnum, en_other,
                        {both.Ref(en), both.Ref(other)});
  from_en.AddPayload(kDecoderOptionsLangA, kDecoderOptionsVersion,
                     DecoderOptionsText(TextModeDecoderOptions(i18n::languages::ENGLISH,
                                                               language_enum)));
  // Mirrors `from_en`: the source language's segment comes first in the references and supplies
  // `nextnum`.
  from_other.AddTranslates(kTranslatesLangB, 2, both.Ref(other).nextnum, other_en,
                           {both.Ref(other), both.Ref(en)});
  from_other.AddPayload(kDecoderOptionsLangB, kDecoderOptionsVersion,
                        DecoderOptionsText(TextModeDecoderOptions(language_enum,
                                                                  i18n::languages::ENGLISH)));
  const std::string prefix = "merged_dict_en_" + language + "_25_";
  // value() does not return on an error status, so a failed build never yields a partial map.
  return {
      {prefix + "both.bin", both.Build().value()},
      {prefix + "from_en.bin", from_en.Build().value()},
      {prefix + "from_" + language + ".bin", from_other.Build().value()},
      {prefix + "update.bin", MergedDictWriter("en", language).Build().value()},
  };
}

}  // namespace tools
