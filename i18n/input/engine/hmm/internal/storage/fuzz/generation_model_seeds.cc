// Writes seed inputs for the generation-model fuzz target into the directory
// named by the first argument: static dictionary images written by the
// project's test writer, with value payloads of 8, 3 and 1 bytes (attributes
// and word ids included), each followed by six query bytes.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/testing/dictionary_writer.h"
#include "i18n/input/engine/hmm/internal/storage/testing/generation_model_data.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

using namespace i18n_input::engine;       // NOLINT: a small program
using namespace i18n_input::engine::hmm;  // NOLINT

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const struct {
    const char* name;
    size_t payload_width;
    bool full_words;
  } layouts[] = {{"full", 8, true}, {"parts", 8, false}, {"short", 3, true}, {"byte", 1, true}};
  for (const auto& layout : layouts) {
    auto payload = [&](uint8_t score, uint32_t id, uint8_t attributes) {
      return generation_model_data::ValuePayload(score, id, attributes, id * 3)
          .substr(0, layout.payload_width);
    };
    const std::vector<dictionary_writer::Entry> entries = {
        {"the", "thee", 1, payload(16, 1, 0)}, {"the", "de", 2, payload(32, 2, 1)},
        {"then", "thee", 3, payload(16, 1, 0)}, {"an", "an", 4, payload(48, 3, 8)},
        {"ant", "an", 5, payload(48, 3, 8)},   {"ant", "ants", 6, payload(64, 4, 2)}};
    dictionary_writer::Options options;
    options.values_are_full_words = layout.full_words;
    const auto d = dictionary_writer::WriteStaticDictionary(entries, options);
    if (d == nullptr) return 1;
    std::ofstream out(dir + "/" + layout.name, std::ios::binary | std::ios::trunc);
    out << chunk_bytes::PersistedBytes(*d) << "theant";
    if (!out) return 1;
  }
  return 0;
}
