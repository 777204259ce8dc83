// Loads a romanizer whose rapid-response rules are arbitrary bytes and, when
// the rules load, romanizes a few texts and the bytes themselves. Any input
// must end in a refusal or answers: never a crash.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "nlp/plimm/translit/api/translit_model_interface.h"

namespace {

class EchoModel : public translit::api::TranslitModelInterface {
 public:
  EchoModel(absl::string_view rules, bool accepts_whole_text)
      : TranslitModelInterface("xx", {}, rules, 1, "", accepts_whole_text) {}
  std::string ApplyModel(absl::string_view piece) const override {
    return absl::StrCat("<", piece, ">");
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (bool whole : {false, true}) {
    EchoModel model(bytes, whole);
    if (!model.Load().ok()) continue;
    for (const char* text : {"", " ", "a b\nc", "\xE0\xA6\x98\xE0\xA6\xB0  x\n"}) {
      model.GetTransliteration(text);
    }
    model.GetTopKTransliterations(bytes);
  }
  return 0;
}
