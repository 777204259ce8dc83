// Loads arbitrary bytes as a bilingual lexicon file in both directions of the
// seeds' pair and, when a direction loads, looks words up in it: the seeds'
// words and the first bytes of the input. Any input must end in a refusal or
// complete lookups: never a crash, a read outside the bytes or an endless
// loop.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "translating/offline/dictionary/dictionary.h"

namespace {

// The input in 8-aligned storage, as a mapped file gives it.
class InputHandle : public tolvane::device::mt::embedded::FileHandle {
 public:
  InputHandle(const uint8_t* data, size_t size) : words_(size / 8 + 1), size_(size) {
    if (size != 0) std::memcpy(words_.data(), data, size);
  }
  const char* data() const override { return reinterpret_cast<const char*>(words_.data()); }
  size_t length() const override { return size_; }

 private:
  std::vector<uint64_t> words_;
  size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using translating::offline::dictionary::Dictionary;
  const auto handle = std::make_shared<const InputHandle>(data, size);
  const std::string head(reinterpret_cast<const char*>(data), size < 16 ? size : 16);
  for (const auto& [source, target] : {std::pair<const char*, const char*>{"en", "de"},
                                       {"de", "en"}}) {
    auto dictionary = Dictionary::Create(source, target, handle);
    if (!dictionary.ok()) continue;
    for (const std::string& word : {std::string("bank"), std::string("Bank"), std::string("hello"),
                                    std::string("cat"), std::string(), head}) {
      (*dictionary)->Lookup(word).IgnoreError();
    }
    (*dictionary)->GetBuildDate().IgnoreError();
  }
  return 0;
}
