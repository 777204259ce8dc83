// The heap bytes of a test program, for tests that bound the memory a piece
// of code takes. Linking this file in replaces the program's operator new
// and delete (every form) with ones that count the usable size of each block
// they hand out; the counts are process-wide and thread-safe.
#ifndef TOOLS_TESTING_HEAP_USAGE_H_
#define TOOLS_TESTING_HEAP_USAGE_H_

#include <cstdint>

namespace tools {

// The bytes taken from the heap through operator new and not given back.
int64_t LiveHeapBytes();

// Measures one stretch of a test: the peak of the live bytes above what was
// live when it began, and the bytes still kept at the time of asking. Only
// one at a time: it resets the process-wide peak.
class HeapUsage {
 public:
  HeapUsage();
  int64_t peak() const;
  int64_t kept() const;

 private:
  int64_t start_;
};

}  // namespace tools

#endif  // TOOLS_TESTING_HEAP_USAGE_H_
