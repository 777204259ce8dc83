// Writes seed inputs for the token-encoding fuzz target into the directory
// named by the first argument: each encoding's image, persisted by the
// encoding itself, followed by text it encoded.
#include <cstdio>
#include <fstream>
#include <string>

#include "i18n/input/engine/hmm/internal/storage/unicode_block_encoding.h"
#include "i18n/input/engine/hmm/internal/storage/unicode_block_size256_encoding.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

using namespace i18n_input::engine;       // NOLINT: a small program
using namespace i18n_input::engine::hmm;  // NOLINT

namespace {

bool Write(const std::string& path, const TokenEncodingInterface& encoding,
           const std::string& text) {
  std::string encoded;
  if (!encoding.Encode(text, &encoded)) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << chunk_bytes::PersistedBytes(encoding) << encoded;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  UnicodeBlockEncoding bengali;
  bengali.SetLanguage(37);
  UnicodeBlockEncoding bopomofo(false);
  bopomofo.SetLanguage(69);
  UnicodeBlock256Encoding urdu;
  urdu.SetLanguage(50);
  return Write(dir + "/bengali", bengali, "\xe0\xa6\x95\xe2\x80\x8d" "a") &&
                 Write(dir + "/bopomofo", bopomofo, "\xe3\x84\x85\xcb\x8a") &&
                 Write(dir + "/urdu", urdu, "a\xd8\xa7\xd8\xa7\xd8\xa7\xd8\xa7\xd8\xa7\xd8\xa7\xd8\xa7\xd8\xa7" "b")
             ? 0
             : 1;
}
