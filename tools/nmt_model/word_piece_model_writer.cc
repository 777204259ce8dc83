/*
 * Builds a WordPieceModelPB in memory beside an index from symbol text to id and a counter for the
 * next free id. The adding methods rest on the raw ones, which keep index and counter in step with
 * the symbol set. The learner and the fixed sample both drive this writer and return a copy of its
 * message. Edits through mutable_pb() bypass the index and the counter, so IdOf and newly assigned
 * ids do not follow them.
 */
#include "tools/nmt_model/word_piece_model_writer.h"

#include <algorithm>
#include <map>
#include <utility>

#include "google/protobuf/io/coded_stream.h"
#include "google/protobuf/io/zero_copy_stream_impl_lite.h"
#include "util/utf8/unicode_text.h"

namespace tools {
namespace {

constexpr char kBow[] = "\xE2\x96\x81";  // U+2581
constexpr char kUnk[] = "\xE2\x96\x85";  // U+2585

}  // namespace

WordPieceModelWriter::WordPieceModelWriter() {
  pb_.set_int_value(0);
  pb_.set_unit_delimiters("");
  // The order of these two calls gives the marks their ids, 0 and 1. With the word-start mark at
  // 0, the learner's tie-break favours pairs that begin a word.
  AddUnit(kBow);
  AddUnit(kUnk);
}

int32_t WordPieceModelWriter::AddUnit(absl::string_view text) {
  // Searches the units, not the symbols: a text known only as the result of a merge is not found
  // here and gets a second id.
  const auto it = pb_.string2symbol().find(std::string(text));
  if (it != pb_.string2symbol().end()) return it->second;
  const int32_t id = next_id_;
  SetSymbol(id, text);
  MapUnit(text, id);
  return id;
}

// Both ids must already be in the symbol set, because at() does not return for a missing key. Two
// rules may spell the same text, such as a+bc and ab+c; each gets its own symbol, and IdOf then
// gives the later one.
int32_t WordPieceModelWriter::AddMerge(int32_t left, int32_t right) {
  const int32_t id = next_id_;
  const auto& symbols = pb_.symbolset();
  SetSymbol(id, symbols.at(left).str() + symbols.at(right).str());
  AddRule(left, right, id);
  return id;
}

void WordPieceModelWriter::SetSymbol(int32_t id, absl::string_view text, int64_t i64) {
  nlp::WordPieceModelPB::StrI64Pair& symbol = (*pb_.mutable_symbolset())[id];
  symbol.set_str(std::string(text));
  symbol.set_i64(i64);
  ids_[std::string(text)] = id;
  // Keeps the counter above the highest id set so far: after ids 0 and 1, setting id 10 makes the
  // next free id 11, and setting id 5 after that leaves it at 11.
  next_id_ = std::max(next_id_, id + 1);
}

void WordPieceModelWriter::MapUnit(absl::string_view unit, int32_t id) {
  (*pb_.mutable_string2symbol())[std::string(unit)] = id;
}

void WordPieceModelWriter::AddRule(int32_t left, int32_t right, int32_t merged) {
  nlp::WordPieceModelPB::I32I32Pair2I32* rule = pb_.add_symbolpairset();
  rule->mutable_i32i32_pair()->set_i32_1(left);
  rule->mutable_i32i32_pair()->set_i32_2(right);
  rule->set_i32(merged);
}

void WordPieceModelWriter::AddException(absl::string_view word) {
  pb_.add_exceptions(std::string(word));
}

void WordPieceModelWriter::AddExceptionRegex(absl::string_view pattern) {
  pb_.add_exception_regexes(std::string(pattern));
}

void WordPieceModelWriter::SetUnitDelimiters(absl::string_view delimiters) {
  pb_.set_unit_delimiters(std::string(delimiters));
}

int32_t WordPieceModelWriter::IdOf(absl::string_view text) const {
  const auto it = ids_.find(text);
  return it == ids_.end() ? -1 : it->second;
}

std::string WordPieceModelWriter::Serialize() const {
  std::string bytes;
  {
    // The streams live in an inner scope because CodedOutputStream hands back its unused buffer
    // when destroyed; until then the string can be longer than the message.
    google::protobuf::io::StringOutputStream stream(&bytes);
    google::protobuf::io::CodedOutputStream out(&stream);
    // Protobuf maps have no fixed iteration order, so without this equal models could give
    // different bytes.
    out.SetSerializationDeterministic(true);
    // Partial: tests write models that lack required fields on purpose.
    pb_.SerializePartialToCodedStream(&out);
  }
  return bytes;
}

nlp::WordPieceModelPB LearnWordPieceModel(absl::Span<const std::string> words, int num_merges) {
  WordPieceModelWriter writer;
  // Each distinct word as its symbol ids, with its count.
  std::map<std::string, int64_t> counts;
  // The sorted map makes unit ids independent of the order of the input: for "the" and "cat",
  // "cat" comes first and c, a, t, h, e get ids 2 to 6.
  for (const std::string& word : words) ++counts[word];
  std::vector<std::pair<std::vector<int32_t>, int64_t>> spelled;
  for (const auto& [word, count] : counts) {
    std::vector<int32_t> ids = {writer.IdOf(kBow)};
    UnicodeText text;
    text.PointToUTF8(word.data(), static_cast<int>(word.size()));
    for (auto it = text.begin(); it != text.end(); ++it) {
      ids.push_back(writer.AddUnit(it.get_utf8_string()));
    }
    spelled.emplace_back(std::move(ids), count);
  }
  using Pair = std::pair<int32_t, int32_t>;
  for (int merge = 0; merge < num_merges; ++merge) {
    absl::flat_hash_map<Pair, int64_t> pair_counts;
    for (const auto& [ids, count] : spelled) {
      // Weighted by the word's count, so a word seen three times adds 3 for each of its pairs. The
      // bound i + 1 < size also covers a word of one symbol, which has no pair.
      for (size_t i = 0; i + 1 < ids.size(); ++i) pair_counts[Pair(ids[i], ids[i + 1])] += count;
    }
    if (pair_counts.empty()) break;
    Pair best;
    int64_t best_count = 0;
    for (const auto& [pair, count] : pair_counts) {
      // The tie-break on the smaller pair makes the choice independent of the hash map's iteration
      // order. Counts are at least 1, so the first pair visited always replaces the initial best.
      if (count > best_count || (count == best_count && pair < best)) {
        best = pair;
        best_count = count;
      }
    }
    const int32_t merged = writer.AddMerge(best.first, best.second);
    for (auto& [ids, count] : spelled) {
      // Compacts the word in place, with w never ahead of r. For the pair (a, a) in a a a, the
      // first two become aa, the third is compared with aa and stays, giving aa a.
      size_t w = 0;
      for (size_t r = 0; r < ids.size(); ++r) {
        if (w > 0 && ids[w - 1] == best.first && ids[r] == best.second) {
          ids[w - 1] = merged;
        } else {
          ids[w++] = ids[r];
        }
      }
      ids.resize(w);
    }
  }
  return writer.pb();
}

nlp::WordPieceModelPB SampleWordPieceModel() {
  WordPieceModelWriter writer;
  for (char c = 'a'; c <= 'z'; ++c) writer.AddUnit(std::string(1, c));
  const auto id = [&writer](const char* text) { return writer.IdOf(text); };
  // Each merge must follow the ones that make its parts, since id() gives -1 for a text not yet
  // added and AddMerge needs existing ids. The letters hold ids 2 to 27, so "th" becomes 28 and
  // the next line can look it up.
  writer.AddMerge(id("t"), id("h"));
  writer.AddMerge(id(kBow), id("th"));
  writer.AddMerge(id("\xE2\x96\x81th"), id("e"));
  writer.AddMerge(id("h"), id("e"));
  writer.AddMerge(id(kBow), id("he"));
  writer.AddMerge(id("i"), id("n"));
  writer.AddMerge(id("in"), id("g"));
  writer.AddMerge(id(kBow), id("a"));
  writer.AddMerge(id("e"), id("r"));
  writer.AddException("N.Y.");
  writer.AddExceptionRegex("[0-9]+");
  return writer.pb();
}

}  // namespace tools
