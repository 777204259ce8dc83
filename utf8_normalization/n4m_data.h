// The compiled-in ICU data package (one item, "n4m/n4m.nrm") of the match
// normalization, generated at build time from tools/n4m's rules by ICU's
// gennorm2 and icupkg.
#ifndef UTF8_NORMALIZATION_N4M_DATA_H_
#define UTF8_NORMALIZATION_N4M_DATA_H_

#include <cstddef>

extern const unsigned char kN4mData[];
extern const size_t kN4mDataSize;

#endif  // UTF8_NORMALIZATION_N4M_DATA_H_
