// Loads arbitrary bytes as a mutable dictionary image and, when it loads,
// runs every search over it (dictionary_fuzz_checks.h), then edits it and
// persists it again. The first byte chooses the data version (bit 0: the
// legacy metadata record) and the class (bit 1: the single-trie kind); the
// last bytes also serve as queries and edits.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/fuzz/dictionary_fuzz_checks.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/payload_encoder.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_mutable_dictionary.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

using namespace i18n_input::engine;       // NOLINT: a small program
using namespace i18n_input::engine::hmm;  // NOLINT

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

namespace {
const PayloadEncoderV21 encoder;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const absl::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto chunk = chunk_bytes::ChunkOf(bytes);
  DataVersionHeader header;
  header.major_version = (data[0] & 1) != 0 ? 2 : 3;
  header.minor_version = 1;
  std::unique_ptr<MutableDictionaryInterface> d;
  if ((data[0] & 2) != 0) {
    d = std::make_unique<SingleTrieMutableDictionary>();
    d->SetPayloadEncoder(&encoder);
  } else {
    d = std::make_unique<MutableDictionary>();
  }
  const auto used = d->LoadFromMemoryChunkWithVersion(chunk, header);
  if (!used.ok()) return 0;
  if (*used > bytes.size()) abort();
  const absl::string_view query = bytes.substr(bytes.size() > 8 ? bytes.size() - 8 : 0);
  dictionary_fuzz::Exercise(*d, query);

  scoped_destroyable_ptr<DictionaryInterface::Editor> editor(d->Edit());
  if (editor == nullptr) return 0;
  const uint32_t before = d->Size();
  MemoryChunk payload;
  d->GetKeyValuePayloadByString(query.substr(0, 2), query.substr(2, 2), &payload);
  payload = chunk_bytes::ChunkOf(std::string(d->GetBytesPerKeyValuePayload(), 'p'));
  const MemoryChunk value_payload =
      chunk_bytes::ChunkOf(std::string((data[0] & 2) != 0 ? 0 : 1, 'v'));
  for (size_t i = 0; i + 2 <= query.size(); i += 2) {
    editor->Add(query.substr(i, 2), query.substr(0, 1 + i / 2), payload, value_payload);
    editor->UpdateKeyValuePayload(query.substr(i, 2), query.substr(0, 1 + i / 2), payload);
    if (i % 4 == 0) editor->Remove(query.substr(i, 2), query.substr(0, 1 + i / 2));
  }
  editor.reset();
  // Edits never drive the count below zero or past what was added.
  if (d->Size() > before + query.size()) abort();
  dictionary_fuzz::Exercise(*d, query);
  return 0;
}
