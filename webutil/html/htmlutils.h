// Reading HTML character references ("&amp;", "&#233;", "&#x301;").
#ifndef WEBUTIL_HTML_HTMLUTILS_H_
#define WEBUTIL_HTML_HTMLUTILS_H_

namespace utf8 {

class HtmlUtils {
 public:
  // Reads one character reference at the start of `text` (`length` bytes)
  // and returns its code point, or -1 when none starts there. `consumed`
  // receives the bytes the reference takes, a final ';' included (0 when
  // the text does not start with '&', 1 when no reference is read).
  //
  //   "&#x" hex digits and "&#" decimal digits (at least four bytes of
  //   text; leading zeros skipped, at least one non-zero digit): values
  //   above U+10FFFF (however many digits) give U+FFFD; others go through
  //   FixUnicodeValue.
  //   "&" name: the longest run of ASCII letters and digits (at most 15),
  //   looked up case-sensitively among the HTML 4.01 entities and a few
  //   extras; a code point below 256 is read with or without ';', others
  //   only with ';'.
  static int ReadEntity(const char* text, int length, int* consumed);

  // Numeric values as browsers read them: 0..255 through the Windows-1252
  // table (C0 controls but tab, line feed, form feed and carriage return,
  // DEL and the undefined 0x81, 0x8D, 0x8F, 0x90, 0x9D become a space);
  // surrogates, noncharacters and values above U+10FFFF become U+FFFD.
  static int FixUnicodeValue(int value);

  // Number of named references known.
  static int NumNamedEntities();
};

}  // namespace utf8

#endif  // WEBUTIL_HTML_HTMLUTILS_H_
