/*
 * Turns a bilingual flatbuffer file into a one-way phrase lookup. Creation stores the handle and
 * the normalized codes, then has Load verify the buffer, pick the direction's two tries and its
 * mapping, and publish the mapping in mapping_. A lookup goes from the text to its source key id,
 * from the id to a range of the content vectors, and from each entry there to a target key id,
 * which the target trie turns back into a phrase. The tries and mapping_ point into the handle's
 * buffer, so the handle must outlive them.
 */
#include "translating/offline/dictionary/dictionary.h"

#include <glog/logging.h>
#include <marisa/agent.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/btree_map.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "flatbuffers/flatbuffers.h"
#include "nlp/nmt/data/language_util.h"
#include "tolvane/device/mt/embedded/file_utils.h"
#include "translating/offline/dictionary/bidirection_dictionary_generated.h"
#include "translating/offline/dictionary/part_of_speech.pb.h"
#include "util/logging/user_text.h"
#include "util/marisa/trie_image.h"

namespace translating {
namespace offline {
namespace dictionary {
namespace {

// Lists in verbose logs stop after this many elements.
constexpr size_t kMaxLoggedElements = 100;

template <typename T>
std::string Head(const std::vector<T>& list) {
  return absl::StrJoin(list.begin(), list.begin() + std::min(list.size(), kMaxLoggedElements),
                       " ");
}

absl::string_view TrieImage(const flatbuffers::Vector<uint8_t>* bytes) {
  return absl::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

// Whatever code the image check gives, callers get Internal with its message after a common
// prefix. The trie refers to the image's bytes afterwards, so these must stay mapped.
absl::Status MapTrie(const flatbuffers::Vector<uint8_t>* image, marisa::Trie* trie) {
  absl::Status status = util::MapTrieImage(TrieImage(image), trie);
  if (!status.ok()) return absl::InternalError(absl::StrCat("Corrupted trie. ", status.message()));
  return absl::OkStatus();
}

}  // namespace

absl::StatusOr<std::unique_ptr<Dictionary>> Dictionary::Create(absl::string_view source_lang,
                                                               absl::string_view target_lang,
                                                               absl::string_view path) {
  absl::StatusOr<std::shared_ptr<const vaultra::FileHandle>> handle =
      vaultra::FileHandle::Create(path);
  if (!handle.ok()) return handle.status();
  return Create(source_lang, target_lang, *std::move(handle));
}

// The constructor cannot report a failure, so the work that can fail is in Load, and a Dictionary
// whose Load failed is destroyed here instead of being handed out.
absl::StatusOr<std::unique_ptr<Dictionary>> Dictionary::Create(
    absl::string_view source_lang, absl::string_view target_lang,
    std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> file_handle) {
  auto dictionary =
      std::make_unique<Dictionary>(source_lang, target_lang, std::move(file_handle));
  absl::Status status = dictionary->Load();
  if (!status.ok()) return status;
  return dictionary;
}

// Reads nothing from the file, so a Dictionary built directly answers no lookup until Load
// succeeds. file_handle_ is declared before the tries and is therefore destroyed after them.
Dictionary::Dictionary(absl::string_view source_lang, absl::string_view target_lang,
                       std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> file_handle)
    : file_handle_(std::move(file_handle)),
      source_lang_(nlp::nmt::data::NormalizeLanguageCode(source_lang)),
      target_lang_(nlp::nmt::data::NormalizeLanguageCode(target_lang)) {}

absl::Status Dictionary::Load() {
  if (file_handle_ == nullptr) return absl::InvalidArgumentError("No lexicon file.");
  const auto* bytes = reinterpret_cast<const uint8_t*>(file_handle_->data());
  const size_t size = file_handle_->length();
  // The verifier takes a larger buffer for a programming error.
  if (size >= FLATBUFFERS_MAX_BUFFER_SIZE) {
    return absl::InternalError("Dictionary flatbuffer corrupted.");
  }
  // The generated accessors follow offsets without checking them, so this must pass before the
  // first field is read.
  flatbuffers::Verifier verifier(bytes, size, flatbuffers::Verifier::Options());
  if (!VerifyBiDirectionDictionaryFbBuffer(verifier)) {
    return absl::InternalError("Dictionary flatbuffer corrupted.");
  }
  const BiDirectionDictionaryFb* file = GetBiDirectionDictionaryFb(bytes);

  auto code = [](const flatbuffers::String* text) {
    return nlp::nmt::data::NormalizeLanguageCode(
        text == nullptr ? absl::string_view() : absl::string_view(text->c_str(), text->size()));
  };
  const std::string x = code(file->x_lang_code());
  const std::string y = code(file->y_lang_code());
  // Both directions need both tries: one finds the source text, the other spells out the target
  // ids.
  if (file->x_trie() == nullptr || file->y_trie() == nullptr) {
    return absl::InternalError("Empty trie(s).");
  }

  const flatbuffers::Vector<uint8_t>* source_image;
  const flatbuffers::Vector<uint8_t>* target_image;
  const IndexAndContentVectorFb* mapping;
  // With a file of x "en" and y "de", a request from de to en takes the second branch: y_trie is
  // searched, x_trie gives the phrases and y_to_x links them. If all four codes are equal, the
  // first branch wins.
  if (x == source_lang_ && y == target_lang_) {
    source_image = file->x_trie();
    target_image = file->y_trie();
    mapping = file->x_to_y();
  } else if (x == target_lang_ && y == source_lang_) {
    source_image = file->y_trie();
    target_image = file->x_trie();
    mapping = file->y_to_x();
  } else {
    return absl::InvalidArgumentError(absl::StrCat(
        "source or target lang codes are not valid. source_lang_code: ", source_lang_,
        " target_lang_code: ", target_lang_, " x_lang_code: ", x, " y_lang_code: ", y));
  }
  absl::Status status = MapTrie(source_image, &source_trie_);
  if (status.ok()) status = MapTrie(target_image, &target_trie_);
  if (!status.ok()) return status;

  if (mapping == nullptr) return absl::InternalError("source to target mapping doesn't exist.");
  const IndexVectorFb* index = mapping->index();
  const ContentVectorFb* content = mapping->content();
  if (index == nullptr || content == nullptr || index->start() == nullptr ||
      index->count() == nullptr || content->phrase_encoding() == nullptr ||
      content->part_of_speech() == nullptr) {
    return absl::InternalError("index or content vector missing.");
  }
  // Lookup compares a key id with the length of start alone and then reads count at the same
  // place, which equal lengths make valid. The two content vectors below must match for the same
  // reason.
  if (index->start()->size() != index->count()->size()) {
    return absl::InternalError("index vector size mismatch.");
  }
  if (content->phrase_encoding()->size() != content->part_of_speech()->size()) {
    return absl::InternalError("content vector size mismatch.");
  }
  // Set only after all the checks, because Lookup takes a non-null mapping_ to mean that the tries
  // are mapped and none of the vectors is missing.
  mapping_ = mapping;
  build_date_ = file->build_date() == nullptr ? std::string() : file->build_date()->str();
  return absl::OkStatus();
}

absl::StatusOr<Dictionary::LookupResult> Dictionary::Lookup(absl::string_view text) const {
  if (mapping_ == nullptr) return absl::FailedPreconditionError("Dictionary not loaded.");
  LookupResult result;
  marisa::Agent agent;
  agent.set_query(text.data(), text.size());
  if (!source_trie_.lookup(agent)) return result;
  const size_t k = agent.key().id();
  VLOG(1) << "Lexicon entry " << k << " for a text of " << text.size() << " bytes";
  VLOG_USER_TEXT << "source_text: " << text << " encoding: " << k;

  const flatbuffers::Vector<uint32_t>& start = *mapping_->index()->start();
  const flatbuffers::Vector<uint8_t>& count = *mapping_->index()->count();
  const flatbuffers::Vector<int32_t>& phrase_encoding = *mapping_->content()->phrase_encoding();
  const flatbuffers::Vector<uint8_t>& part_of_speech = *mapping_->content()->part_of_speech();
  // Load does not compare the index's length with the number of source keys, so a key id may lie
  // beyond it.
  if (k >= start.size()) {
    return absl::InvalidArgumentError(absl::StrCat("Source encoding: ", k, " is not valid."));
  }
  // Summed in 64 bits: a start near 2^32 must not wrap past the check.
  const uint64_t first = start.Get(static_cast<flatbuffers::uoffset_t>(k));
  const uint64_t end = first + count.Get(static_cast<flatbuffers::uoffset_t>(k));
  // The end is exclusive, so an entry may stop exactly at the content's size. With a count of 0
  // the loop below does not run and the map stays empty.
  if (end > phrase_encoding.size()) {
    return absl::OutOfRangeError("Looking up index greater or equal to content vector size.");
  }

  // Entries coded noun, verb, noun become one noun list of two and a verb list of one, each in
  // file order. Going through the codes in ascending order also means that the lowest faulty code
  // is the one reported.
  absl::btree_map<int, std::vector<int32_t>> ids_by_code;
  for (uint64_t i = first; i < end; ++i) {
    const auto position = static_cast<flatbuffers::uoffset_t>(i);
    ids_by_code[part_of_speech.Get(position)].push_back(phrase_encoding.Get(position));
  }
  const size_t num_targets = target_trie_.num_keys();
  for (const auto& [code, ids] : ids_by_code) {
    VLOG(1) << "pos: " << code << " phrases: " << Head(ids);
    if (!nlp_lex::PartOfSpeech_IsValid(code)) {
      return absl::NotFoundError(
          absl::StrCat("Cannot convert: ", code, " to its Part of Speech Name"));
    }
    const std::string name = absl::AsciiStrToLower(
        nlp_lex::PartOfSpeech_Name(static_cast<nlp_lex::PartOfSpeech>(code)));
    std::vector<std::string>& phrases = result[name];
    for (int32_t id : ids) {
      // The reverse lookup below hands back no status that would tell of a bad id, so the range is
      // checked first.
      if (id < 0 || static_cast<size_t>(id) >= num_targets) {
        return absl::InternalError(absl::StrCat("phrase encoding ", id, " outside ", num_targets,
                                                " target keys: Invalid target phrase encoding."));
      }
      marisa::Agent reverse;
      reverse.set_query(static_cast<size_t>(id));
      target_trie_.reverse_lookup(reverse);
      // The key is a pointer and a length into the agent's state, so it is copied before the agent
      // goes out of scope.
      phrases.emplace_back(reverse.key().ptr(), reverse.key().length());
    }
    VLOG(1) << "pos: " << name << " phrases: " << Head(phrases);
  }
  return result;
}

absl::StatusOr<std::string> Dictionary::GetBuildDate() const { return build_date_; }

}  // namespace dictionary
}  // namespace offline
}  // namespace translating
