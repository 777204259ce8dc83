// Writes seed inputs for the user dictionary fuzz target into the directory
// named by the first argument: files of major versions 0 to 3 written by
// the user dictionary writer over both underlying dictionaries, each
// followed by query bytes.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/testing/user_dictionary_writer.h"

using namespace i18n_input::engine;       // NOLINT: a small program
using namespace i18n_input::engine::hmm;  // NOLINT

namespace {

// An empty image fails before the file is opened, so no file is created or truncated for it.
bool Write(const std::string& path, const std::string& image) {
  if (image.empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The fuzz target takes the last 8 bytes of its input as the query and cuts it into two-byte
  // keys: ka, kb, kc and xy. The first three are keys of the entries below; xy is not among them.
  out << image << "kakbkcxy";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<user_dictionary_writer::LearnedEntry> entries = {
      {"ka", "A", 4, true, true, false, 19990, 0},
      {"kb", "A", 1, false, false, true, 19999, 2},
      {"kc", "C", 0, true, true, false, 20000, 1},
  };
  proto::UserDictionaryMetaData metadata;
  metadata.set_dictionary_count(4);
  metadata.set_last_sync_time(5);
  metadata.set_property_payload("props");
  bool ok = true;
  for (const char* underlying : {"MutableDictionary", "SingleTrieMutableDictionary"}) {
    const std::string prefix = dir + "/" + underlying + "_";
    // Once ok is false, the short circuit skips the remaining writes, though the loops still run
    // to their end.
    ok = ok && Write(prefix + "v3", user_dictionary_writer::Image(entries, metadata, underlying)) &&
         Write(prefix + "v3_empty", user_dictionary_writer::Image({}, metadata, underlying));
    const struct {
      uint32_t major, minor;
    } legacy[] = {{0, 0}, {1, 1}, {2, 0}, {2, 1}};
    for (const auto& v : legacy) {
      // Declared before the dictionary that is built with one of them, so both encoders are
      // destroyed after it.
      const PayloadEncoderV10 v10;
      const PayloadEncoderV21 v21;
      // Majors 0 and 1 take the v10 encoder, major 2 the v21 one. The cast gives both arms of the
      // conditional the common base type, without which the two unrelated classes would not
      // compile.
      const auto dictionary = user_dictionary_writer::Underlying(
          entries, v.major <= 1 ? static_cast<const PayloadEncoderInterface&>(v10) : v21, 0,
          underlying);
      if (dictionary == nullptr) return 1;
      // 4, 5 and "props" repeat the values put into metadata above, so legacy and version 3 seeds
      // carry the same ones.
      ok = ok && Write(prefix + "v" + std::to_string(v.major) + "_" + std::to_string(v.minor),
                       user_dictionary_writer::LegacyImage(
                           v.major, v.minor, 4, 5, "props",
                           user_dictionary_writer::LegacyMutableDictionaryImage(*dictionary)));
    }
  }
  return ok ? 0 : 1;
}
