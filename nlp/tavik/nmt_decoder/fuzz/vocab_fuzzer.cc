// Builds a vocabulary from arbitrary bytes and looks up what it holds: any
// input must end in a refusal or in a complete vocabulary whose look-ups
// stay inside it.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nlp/tavik/nmt_decoder/vocab.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  absl::StatusOr<std::unique_ptr<vesk_nmt::Vocab>> vocab =
      vesk_nmt::Vocab::Create(absl::string_view(reinterpret_cast<const char*>(data), size));
  if (!vocab.ok()) return 0;
  const vesk_nmt::Vocab& v = **vocab;
  CHECK(v.unk_id() >= 0 && v.bos_id() >= 0 && v.eos_id() >= 0);
  CHECK_EQ(v.words().size(), v.scores().size());
  std::vector<std::string> words = v.words();
  words.insert(words.end(), {"", "x", "zebra", "\xC3\xBC", "a\xFF"});
  for (const int32_t id : v.WordsToIds(words)) CHECK(id >= 0 && id < v.size());
  for (int32_t id = -1; id <= v.size() && id < 1000; ++id) v.IdToWord(id);
  return 0;
}
