// Reads arbitrary bytes as a downloaded input-engine model file: named model
// records, type names, strings, length-prefixed blocks and whole models at
// every alignment, the varints of token dictionaries and the UTF-8 helpers
// over the same bytes. Every input must end in a refused or accepted read,
// never a read outside the bytes; the chunk is an exact-size heap block, so
// the address sanitizer sees any overrun.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/coding_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "i18n/input/engine/lib/internal/testing/blob_model.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace {

using i18n_input::engine::MemoryChunk;
using i18n_input::engine::testing_models::BlobModel;
using i18n_input::engine::testing_models::BlobModelFactory;
namespace buffer_utils = i18n_input::engine::buffer_utils;
namespace storage_utils = i18n_input::engine::storage_utils;
namespace string_utils = i18n_input::engine::string_utils;
namespace coding_utils = i18n_input::engine::coding_utils;

// A window must lie inside the chunk it was cut from.
void CheckInside(const MemoryChunk& window, const MemoryChunk& chunk) {
  // An empty window may have a null base pointer, so there is nothing to compare.
  if (window.GetSize() == 0) return;
  const char* begin = chunk.GetConstBasePointer();
  const char* p = window.GetConstBasePointer();
  // The order of the tests matters: p is known to be at or after begin before the difference is
  // cast to unsigned, and the window is known to be no longer than the chunk before the sizes are
  // subtracted. For a 10-byte chunk and a 4-byte window, p may be at most 6 bytes past begin.
  if (p < begin || window.GetSize() > chunk.GetSize() ||
      static_cast<uint64_t>(p - begin) > chunk.GetSize() - window.GetSize()) {
    abort();
  }
}

// Runs each kind of reader over the same bytes from offset 0 until it refuses. The readers share
// one cursor, so it is set back to 0 before each loop.
void ReadRecords(const MemoryChunk& chunk, int alignment) {
  const char* bytes = chunk.GetConstBasePointer();
  const uint64_t size = chunk.GetSize();
  uint64_t cursor = 0;
  for (std::string name; buffer_utils::ReadTypeNameFromPtrWithLengthHeaderAligned(
           bytes, size, alignment, &cursor, &name);) {
    // A cursor equal to size is fine: the last record may end exactly where the bytes do.
    if (name.size() > buffer_utils::kMaxTypeNameLength || cursor > size) abort();
    name.clear();  // the readers append
  }
  cursor = 0;
  for (std::string s; buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(bytes, size, alignment,
                                                                             &cursor, &s);) {
    s.clear();
  }
  cursor = 0;
  for (std::string s; buffer_utils::ReadStringFromPtrWithLengthHeader(bytes, size, &cursor, &s);) {
    s.clear();
  }
  cursor = 0;
  for (MemoryChunk window; buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(
           chunk, alignment, &cursor, &window);) {
    CheckInside(window, chunk);
  }
  cursor = 0;
  for (BlobModel model;
       storage_utils::LoadModelFromMemoryChunkAligned(chunk, alignment, &cursor, &model) != 0;) {
    // The check compares addresses, so it also requires the model to keep a window of the chunk
    // and not a copy.
    CheckInside(model.window(), chunk);
    if (cursor > size) abort();
  }
}

// The pieces returned as views must point into text itself, so the checks compare addresses and
// not only contents.
void ReadText(absl::string_view text) {
  std::vector<absl::string_view> chars;
  string_utils::SplitToUTF8Chars(text, &chars);
  for (absl::string_view c : chars) {
    if (c.data() < text.data() || c.data() + c.size() > text.data() + text.size()) abort();
  }
  const int n = static_cast<int>(chars.size());
  // Starts are counted in characters, not bytes: the first, the second, the middle and one past
  // the last. With 5 characters they are 0, 1, 2 and 5; with empty text, 1 already lies past the
  // end.
  for (int start : {0, 1, n / 2, n}) {
    const absl::string_view piece = string_utils::UTF8Substring(text, start, 2);
    if (!piece.empty() &&
        (piece.data() < text.data() || piece.data() + piece.size() > text.data() + text.size())) {
      abort();
    }
    std::string out;
    string_utils::GetUTF8Substring(text, start, start + 2, &out);
    if (out.size() > text.size()) abort();
  }
  // Asking for one character more than the split found makes the end pointer stop the walk.
  // Results are dropped from here on, as only the reads matter.
  string_utils::SafeAdvanceUTF8Characters(text.data(), n + 1, text.data() + text.size());
  string_utils::ReverseUTF8String(text);
  string_utils::ContainsAlphaNum(text);
  string_utils::HasChineseChar(text);
  string_utils::ContainRepeatedUtf8Characters(text, 2);
  std::vector<int> points;
  string_utils::SplitToUnicodePoints(text, &points);
  const std::string terminated(text);  // the NUL-terminated forms
  // This form takes no end pointer, so the terminating NUL has to stop it. A zero byte inside the
  // input ends the text even sooner, while n still counts the characters of the whole input.
  string_utils::AdvanceUTF8Characters(terminated.c_str(), n + 1);
}

void ReadVarints(absl::string_view bytes) {
  std::vector<uint32_t> values;
  coding_utils::DecodeUint32sFromString(bytes, &values);
  // A varint takes at least one byte, so there can't be more values than bytes.
  if (values.size() > bytes.size()) abort();
  int32_t position = 0;
  for (uint32_t value = 0; coding_utils::DecodeUint32FromString(bytes, &position, &value);) {
    // The cast turns a negative position into a huge one, so this test catches that as well.
    if (static_cast<size_t>(position) > bytes.size()) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  const MemoryChunk chunk = i18n_input::engine::chunk_bytes::ChunkOf(bytes);
  uint64_t cursor = 0;
  // The model is declared in the loop condition, so each one is destroyed before the next is read,
  // and a null result ends the loop.
  while (std::unique_ptr<BlobModel> model =
             storage_utils::CreateModelWithNameHeaderAligned<BlobModel, BlobModelFactory>(
                 chunk, 8, &cursor)) {
    CheckInside(model->window(), chunk);
  }
  for (int alignment : {1, 4, 8}) ReadRecords(chunk, alignment);
  ReadVarints(bytes);
  ReadText(bytes);
  return 0;
}
