// Maps from ASCII punctuation to a script's own punctuation. A postprocessor
// installs one of them as its whole-token replacement table, so that a
// translated comma token becomes U+FF0C in Chinese and a full stop token
// U+104B in Burmese. A key is a whole token, never a part of one.
//
// Each map is built on its first use under a thread-safe one-time
// initialization, then only read and never freed; asking twice gives the
// same pointer.

#ifndef NLP_POSTPROC_INTERNAL_ASCII_UTF8_UTILS_H_
#define NLP_POSTPROC_INTERNAL_ASCII_UTF8_UTILS_H_

#include <string>

#include "absl/container/flat_hash_map.h"

namespace nlp {

class ASCIIUTF8Utils {
 public:
  using Map = absl::flat_hash_map<std::string, std::string>;

  // "," "،", ";" "؛", "?" "؟", "%" "٪".
  static const Map* ArabicAsciiToUTF8Map();
  // The Arabic entries and "." "۔".
  static const Map* UrduAsciiToUTF8Map();
  // Fullwidth forms of ! ? , : % # & ( ), "." "。", "~" "〜", "--" " - ".
  static const Map* ChineseAsciiToUTF8Map();
  // The Chinese map with "," "、", and "·" "・".
  static const Map* JapaneseAsciiToUTF8Map();
  // "." "။".
  static const Map* BurmeseAsciiToUTF8Map();
  // "." "។".
  static const Map* KhmerAsciiToUTF8Map();
  // "." "։".
  static const Map* ArmenianAsciiToUTF8Map();
  // "?" ";".
  static const Map* GreekAsciiToUTF8Map();
  // "." "።", "?" "፧", "," "፣", ":" "፥".
  static const Map* EthiopicAsciiToUTF8Map();
  // "." "།".
  static const Map* TibetanAsciiToUTF8Map();
  // "." "᱾".
  static const Map* SantaliAsciiToUTF8Map();
  // "." "܂", "?" "؟".
  static const Map* SyriacAsciiToUTF8Map();
  // "." "।".
  static const Map* DandaAsciiToUTF8Map();
};

}  // namespace nlp

#endif  // NLP_POSTPROC_INTERNAL_ASCII_UTF8_UTILS_H_
