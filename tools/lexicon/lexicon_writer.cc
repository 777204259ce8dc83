/*
 * Collects translations in two word maps, turns them into a LexiconFile and serializes that as a
 * FlatBuffer. Build() first gathers the keys of both languages, because the ids that index the
 * directions exist only once both tries are built. Each direction is then laid out with one trie's
 * ids for its source words and the other's for its translations. SerializeLexiconFile() works from
 * the plain struct alone and checks nothing, so a struct altered after Build() is written as it
 * stands.
 */
#include "tools/lexicon/lexicon_writer.h"

#include <marisa.h>

#include <set>
#include <sstream>

#include "absl/strings/str_cat.h"
#include "flatbuffers/flatbuffers.h"
#include "tools/lexicon/bidirection_dictionary_generated.h"

namespace tools {
namespace {

namespace fb = translating::offline::dictionary;

// A null offset makes FlatBuffers omit the field. A vector that is present but empty is still
// written, with length 0, so the two cases stay distinct in the file.
template <typename T>
flatbuffers::Offset<flatbuffers::Vector<T>> OptionalVector(
    flatbuffers::FlatBufferBuilder& builder, const absl::optional<std::vector<T>>& values) {
  return values.has_value() ? builder.CreateVector(*values) : 0;
}

// As with vectors, an empty string is stored while an absent one is omitted.
flatbuffers::Offset<flatbuffers::String> OptionalString(flatbuffers::FlatBufferBuilder& builder,
                                                        const absl::optional<std::string>& text) {
  return text.has_value() ? builder.CreateString(*text) : 0;
}

// Trie images are read in place as 64-bit words.
flatbuffers::Offset<flatbuffers::Vector<uint8_t>> TrieVector(
    flatbuffers::FlatBufferBuilder& builder, const absl::optional<std::string>& image) {
  if (!image.has_value()) return 0;
  // Has to come directly before CreateVector with the same length: it pads the buffer so that this
  // vector's data lands on an 8-byte boundary, which a byte vector would not get by itself.
  builder.ForceVectorAlignment(image->size(), sizeof(uint8_t), 8);
  return builder.CreateVector(reinterpret_cast<const uint8_t*>(image->data()), image->size());
}

// The two child tables are finished before their parent, since FlatBuffers can't build one table
// inside another. A cleared has_index or has_content drops the whole child table, whereas an
// absent vector drops just one field of it.
flatbuffers::Offset<fb::IndexAndContentVectorFb> Direction(
    flatbuffers::FlatBufferBuilder& builder, const absl::optional<LexiconDirection>& direction) {
  if (!direction.has_value()) return 0;
  flatbuffers::Offset<fb::IndexVectorFb> index = 0;
  flatbuffers::Offset<fb::ContentVectorFb> content = 0;
  if (direction->has_index) {
    index = fb::CreateIndexVectorFb(builder, OptionalVector(builder, direction->start),
                                    OptionalVector(builder, direction->count));
  }
  if (direction->has_content) {
    content = fb::CreateContentVectorFb(builder,
                                        OptionalVector(builder, direction->phrase_encoding),
                                        OptionalVector(builder, direction->part_of_speech));
  }
  return fb::CreateIndexAndContentVectorFb(builder, index, content);
}

// A trie of `keys`: its image and the id it gives each key.
struct BuiltTrie {
  std::string image;
  std::map<std::string, int32_t> ids;
};

// marisa numbers the keys itself, from 0 to n - 1 and not in input order, so each key is looked up
// in the finished trie to learn its id.
BuiltTrie BuildTrie(const std::vector<std::string>& keys) {
  marisa::Keyset keyset;
  for (const std::string& key : keys) keyset.push_back(key.data(), key.size());
  marisa::Trie trie;
  trie.build(keyset);
  BuiltTrie built;
  std::ostringstream out;
  marisa::write(out, trie);
  built.image = out.str();
  marisa::Agent agent;
  for (const std::string& key : keys) {
    // The agent refers to the key's bytes without copying them; they stay alive in `keys`. The
    // lookup succeeds because the trie was built from these same keys.
    agent.set_query(key.data(), key.size());
    trie.lookup(agent);
    built.ids[key] = static_cast<int32_t>(agent.key().id());
  }
  return built;
}

}  // namespace

// Strings, vectors and child tables all come before the root table, which takes their finished
// offsets. The result is copied out because the builder owns the buffer and goes away on return.
std::string SerializeLexiconFile(const LexiconFile& file) {
  flatbuffers::FlatBufferBuilder builder;
  const auto reserved_0 = OptionalString(builder, file.reserved_string_0);
  const auto x_lang_code = OptionalString(builder, file.x_lang_code);
  const auto y_lang_code = OptionalString(builder, file.y_lang_code);
  const auto x_trie = TrieVector(builder, file.x_trie);
  const auto y_trie = TrieVector(builder, file.y_trie);
  const auto x_to_y = Direction(builder, file.x_to_y);
  const auto y_to_x = Direction(builder, file.y_to_x);
  const auto build_date = OptionalString(builder, file.build_date);
  const auto reserved_8 = OptionalString(builder, file.reserved_string_8);
  fb::FinishBiDirectionDictionaryFbBuffer(
      builder, fb::CreateBiDirectionDictionaryFb(builder, reserved_0, x_lang_code, y_lang_code,
                                                 x_trie, y_trie, x_to_y, y_to_x, build_date,
                                                 reserved_8));
  return std::string(reinterpret_cast<const char*>(builder.GetBufferPointer()),
                     builder.GetSize());
}

std::string BuildTrieImage(const std::vector<std::string>& keys) { return BuildTrie(keys).image; }

LexiconWriter::LexiconWriter(std::string x_lang, std::string y_lang)
    : x_lang_(std::move(x_lang)), y_lang_(std::move(y_lang)) {}

LexiconWriter& LexiconWriter::set_build_date(std::string date) {
  build_date_ = std::move(date);
  return *this;
}

LexiconWriter& LexiconWriter::AddXToY(absl::string_view word, absl::string_view translation,
                                      int part_of_speech) {
  // The first translation of a word creates its entry. Adding the same translation again stores it
  // twice.
  x_to_y_[std::string(word)].emplace_back(std::string(translation), part_of_speech);
  return *this;
}

LexiconWriter& LexiconWriter::AddYToX(absl::string_view word, absl::string_view translation,
                                      int part_of_speech) {
  y_to_x_[std::string(word)].emplace_back(std::string(translation), part_of_speech);
  return *this;
}

// Sets merge words that occur more than once: with bank -> Bank, Ufer and Bank -> bank, the x keys
// are {bank} and the y keys {Bank, Ufer}.
absl::StatusOr<LexiconFile> LexiconWriter::Build() const {
  // The keys of each language: its words and the translations into it.
  std::set<std::string> x_keys, y_keys;
  for (const auto& [word, translations] : x_to_y_) {
    x_keys.insert(word);
    for (const auto& t : translations) y_keys.insert(t.first);
  }
  for (const auto& [word, translations] : y_to_x_) {
    y_keys.insert(word);
    for (const auto& t : translations) x_keys.insert(t.first);
  }
  const BuiltTrie x_trie = BuildTrie(std::vector<std::string>(x_keys.begin(), x_keys.end()));
  const BuiltTrie y_trie = BuildTrie(std::vector<std::string>(y_keys.begin(), y_keys.end()));
  LexiconFile file;
  file.x_lang_code = x_lang_;
  file.y_lang_code = y_lang_;
  file.x_trie = x_trie.image;
  file.y_trie = y_trie.image;
  file.build_date = build_date_;

  // Fills one direction with parallel arrays: start and count have one element per source key,
  // phrase_encoding and part_of_speech one per translation. If Bank has id 0 with one translation
  // and Ufer id 1 with none, start is {0, 1} and count {1, 0}.
  auto lay_out = [](const Entries& entries, const std::map<std::string, int32_t>& source_ids,
                    const std::map<std::string, int32_t>& target_ids,
                    LexiconDirection* direction) -> absl::Status {
    // The source words by key id.
    std::vector<const std::vector<std::pair<std::string, int>>*> by_id(source_ids.size());
    // Ids are dense, so the number of keys is also the size of the table. A slot stays null for a
    // key that occurs only as a translation into this language. at() finds each word because
    // Build() put all of them into the key sets.
    for (const auto& [word, translations] : entries) by_id[source_ids.at(word)] = &translations;
    direction->start.emplace();
    direction->count.emplace();
    direction->phrase_encoding.emplace();
    direction->part_of_speech.emplace();
    for (const auto* translations : by_id) {
      // Taken before this key's translations are appended, so it is the position of the first one.
      // A key without translations gets the position where the next key's begin.
      direction->start->push_back(static_cast<uint32_t>(direction->phrase_encoding->size()));
      const size_t n = translations == nullptr ? 0 : translations->size();
      // The count is stored in one byte; without this check 256 translations would be stored as 0.
      if (n > 255) return absl::InvalidArgumentError(absl::StrCat(n, " translations of a word"));
      direction->count->push_back(static_cast<uint8_t>(n));
      for (size_t i = 0; i < n; ++i) {
        const auto& [translation, part_of_speech] = (*translations)[i];
        // Checked before the cast to a byte, which would turn -1 into 255.
        if (part_of_speech < 0 || part_of_speech > 255) {
          return absl::InvalidArgumentError(absl::StrCat("part of speech ", part_of_speech));
        }
        direction->phrase_encoding->push_back(target_ids.at(translation));
        direction->part_of_speech->push_back(static_cast<uint8_t>(part_of_speech));
      }
    }
    return absl::OkStatus();
  };
  // Both directions are created even if nothing was added to one; its keys then all have count 0.
  file.x_to_y.emplace();
  file.y_to_x.emplace();
  absl::Status status = lay_out(x_to_y_, x_trie.ids, y_trie.ids, &*file.x_to_y);
  // The id maps swap roles here, as y words are now the sources. An error from the first direction
  // is kept.
  if (status.ok()) status = lay_out(y_to_x_, y_trie.ids, x_trie.ids, &*file.y_to_x);
  if (!status.ok()) return status;
  return file;
}

absl::StatusOr<std::string> LexiconWriter::Write() const {
  absl::StatusOr<LexiconFile> file = Build();
  if (!file.ok()) return file.status();
  return SerializeLexiconFile(*file);
}

}  // namespace tools
