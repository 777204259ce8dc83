// For tests: captures what OpenFst logs (it writes to std::cerr) while the
// object lives.
#ifndef SPEECH_PORTABLE_FST_COMPACT_FST_LOG_CAPTURE_H_
#define SPEECH_PORTABLE_FST_COMPACT_FST_LOG_CAPTURE_H_

#include <iostream>
#include <sstream>
#include <string>

namespace speech {

class FstLogCapture {
 public:
  FstLogCapture() : old_(std::cerr.rdbuf(captured_.rdbuf())) {}
  ~FstLogCapture() { std::cerr.rdbuf(old_); }
  FstLogCapture(const FstLogCapture&) = delete;
  FstLogCapture& operator=(const FstLogCapture&) = delete;

  std::string Text() const { return captured_.str(); }

 private:
  std::ostringstream captured_;
  std::streambuf* old_;
};

}  // namespace speech

#endif  // SPEECH_PORTABLE_FST_COMPACT_FST_LOG_CAPTURE_H_
