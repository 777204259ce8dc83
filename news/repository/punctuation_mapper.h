// PunctuationMapper: maps typographic variants of punctuation (full-width
// forms, curly quotes, guillemets, box-drawing lines, ...) to their ASCII
// form, so that rules can test one character for every variant. The byte
// order marks map to the empty string.

#ifndef NEWS_REPOSITORY_PUNCTUATION_MAPPER_H_
#define NEWS_REPOSITORY_PUNCTUATION_MAPPER_H_

#include <cstdint>
#include <string>

namespace news {
namespace repository {

class PunctuationMapper {
 public:
  // The canonical form of one UTF-8 character, or `character` itself when
  // it has none. The map is built on first use (under a one-time guard)
  // and never freed; any thread may call this.
  static const std::string& MapPunctuation(const std::string& character);

  // The canonical form of code point `c` when it is one ASCII character
  // (c itself for ASCII), else 0: the byte MapPunctuation gives for the
  // character when it gives one byte.
  static char MapToAscii(int32_t c);
};

}  // namespace repository
}  // namespace news

#endif  // NEWS_REPOSITORY_PUNCTUATION_MAPPER_H_
