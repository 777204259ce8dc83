// The bilingual lexicon of a language pair: for a word or short phrase of
// the source language, its translations grouped by part of speech.
//
// One lexicon file ("dictionary.bin", bidirection_dictionary.fbs) serves both
// directions of a pair; a Dictionary is opened for one direction and picks
// the matching half of the file by the normalized codes of its two
// languages. The file is memory-mapped and read in place: the tries are
// mapped over their images inside it and the index and content vectors are
// read from the buffer, so the object keeps the file handle for its whole
// life.
//
// Loading checks the file before anything reads it: the FlatBuffers verifier
// (identifier "BD00", default limits), both trie images (util/marisa), and
// the presence and matching lengths of the chosen direction's index and
// content vectors. A lookup checks each position and key id it reads.
//
// Read-only once created: Lookup uses an agent of its own per call and may
// run on several threads at once.
#ifndef TRANSLATING_OFFLINE_DICTIONARY_DICTIONARY_H_
#define TRANSLATING_OFFLINE_DICTIONARY_DICTIONARY_H_

#include <marisa/trie.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "tolvane/device/mt/embedded/file_handle.h"

namespace translating {
namespace offline {
namespace dictionary {

struct IndexAndContentVectorFb;

class Dictionary {
 public:
  // Translations keyed by the lower-case name of their part of speech
  // ("noun", "human_quality"), each list in file order.
  using LookupResult = absl::flat_hash_map<std::string, std::vector<std::string>>;

  // Opens the file at `path` (a path or file URI) read-only; its error is
  // returned unchanged.
  static absl::StatusOr<std::unique_ptr<Dictionary>> Create(absl::string_view source_lang,
                                                            absl::string_view target_lang,
                                                            absl::string_view path);
  // Loads the direction from an open file; Load's error when the file is not
  // a lexicon for the direction.
  static absl::StatusOr<std::unique_ptr<Dictionary>> Create(
      absl::string_view source_lang, absl::string_view target_lang,
      std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> file_handle);

  // Stores the handle and the two codes, normalized (NormalizeLanguageCode).
  Dictionary(absl::string_view source_lang, absl::string_view target_lang,
             std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> file_handle);

  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  // Verifies the file and selects the direction. Errors:
  //   Internal "Dictionary flatbuffer corrupted." (verifier, identifier),
  //   Internal "Empty trie(s)." (a trie absent),
  //   InvalidArgument "source or target lang codes are not valid. ..." (the
  //     file's codes match neither direction),
  //   Internal "source to target mapping doesn't exist.",
  //   Internal "index or content vector missing." (a table or vector of the
  //     direction absent),
  //   Internal "index vector size mismatch." / "content vector size
  //     mismatch.",
  //   Internal "Corrupted trie. ..." (a trie image refused, see
  //     util/marisa/trie_image.h).
  absl::Status Load();

  // The translations of `text`, a whole key of the source trie. An unknown
  // text, or a key with no translations, is an empty map. Errors (no partial
  // map): InvalidArgument "Source encoding: <k> is not valid." (the key has
  // no index entry), OutOfRange "Looking up index greater or equal to content
  // vector size." (its entry runs past the content), NotFound "Cannot
  // convert: <code> to its Part of Speech Name" (a code outside 1 to 23),
  // Internal "... Invalid target phrase encoding." (an id outside the target
  // trie); FailedPrecondition before a successful Load.
  absl::StatusOr<LookupResult> Lookup(absl::string_view text) const;

  // The file's build date as stored, empty when absent.
  absl::StatusOr<std::string> GetBuildDate() const;

  absl::string_view GetSourceLanguage() const { return source_lang_; }
  absl::string_view GetTargetLanguage() const { return target_lang_; }

 private:
  std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> file_handle_;
  marisa::Trie source_trie_;
  marisa::Trie target_trie_;
  const IndexAndContentVectorFb* mapping_ = nullptr;
  std::string source_lang_;
  std::string target_lang_;
  std::string build_date_;
};

}  // namespace dictionary
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_DICTIONARY_DICTIONARY_H_
