/*
 * Runs the dictionary decoders inside a real StateDecoder over a small token lattice and checks
 * the words, scores, flags and saved paths that come out. World ties the lattice, separators,
 * recorders and a KeyedModel together; a test adjusts them, calls Decode, and reads the states
 * back through States and Find. KeyedModel looks keys up in plain vectors and counts the requests
 * for words, which lets the last test tell a kept word from one asked of the model again.
 */
#include "i18n/input/engine/hmm/internal/decoder/dictionary_state_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/hmm/public/token_value.h"

namespace i18n_input::engine::hmm {
namespace {

using EntryData = GenerationModelInterface::EntryData;

// A generation model over a few entries keyed by token strings in the order
// they are pushed (last token first).
class KeyedModel : public GenerationModelInterface {
 public:
  struct Entry {
    std::vector<std::string> key;
    std::string word;
    EntryData data;
  };

  // Entry number n gets the id n << 8, so the first is 256 and the second 512. GetWord shifts the
  // low byte away and GetPrimarySourceIndex returns it, here 0. Fields not set here keep their
  // EntryData defaults, and the flags expected in WorkedInput rest on those.
  void Add(std::vector<std::string> key, std::string word, float key_score, float word_score,
           uint32_t attributes = 0) {
    Entry entry{std::move(key), std::move(word), {}};
    entry.data.entry_id = (entries_.size() + 1) << 8;
    entry.data.ngram_word_id = static_cast<uint32_t>(entries_.size() + 1);
    entry.data.system_key_score = key_score;
    entry.data.interpolated_score = word_score;
    entry.data.attributes = attributes;
    entry.data.data_source_mask = 2;
    entries_.push_back(std::move(entry));
  }

  class Iterator : public TokenIterator {
   public:
    explicit Iterator(const std::vector<Entry>& entries) : entries_(entries) {}
    // The longer key is tried on a copy, so a refused token leaves the iterator as it was. A
    // prefix is enough: "hou" is accepted on the way to {"hou", "ni"} although it has no entry of
    // its own and the iterator is then Done().
    bool PushTokenString(int32_t, absl::string_view token) override {
      std::vector<std::string> key = key_;
      key.emplace_back(token);
      const bool prefix = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.key.size() >= key.size() && std::equal(key.begin(), key.end(), e.key.begin());
      });
      if (!prefix) return false;
      key_ = std::move(key);
      Collect();
      return true;
    }
    bool Pop() override {
      if (key_.empty()) return false;
      key_.pop_back();
      // Collect also rewinds position_, so the entries of the shorter key can be read from the
      // first one even after the longer key was read to its end.
      Collect();
      return true;
    }
    bool GetTokenIds(std::vector<uint64_t>*) const override { return false; }
    // Like GetEntryData, this may be called only while Done() is false, as position_ is not
    // checked.
    bool GetWord(std::string* word) const override {
      *word = entries_[matches_[position_]].word;
      return true;
    }
    bool GetEntryData(EntryData* entry) const override {
      *entry = entries_[matches_[position_]].data;
      return true;
    }
    bool Done() const override { return position_ >= matches_.size(); }
    void Next() override { ++position_; }
    void Reset() override {
      key_.clear();
      Collect();
    }
    // GetTokenIterator makes iterators with new, so whoever holds one has to end it through this
    // call.
    void Destroy() override { delete this; }

   private:
    void Collect() {
      matches_.clear();
      position_ = 0;
      // Without this, an entry with an empty key would match before any token was pushed. Entries
      // that share a key, as the two for "ma" do, come out in the order they were added.
      if (key_.empty()) return;
      for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].key == key_) matches_.push_back(i);
      }
    }
    // Being a reference, this shows entries added or renamed after the iterator was made. World
    // hands its model to the decoder before its constructor body adds the entries.
    const std::vector<Entry>& entries_;
    std::vector<std::string> key_;
    std::vector<size_t> matches_;
    size_t position_ = 0;
  };

  TokenIterator* GetTokenIterator(DictionaryInterface::LookupType) const override {
    return new Iterator(entries_);
  }
  WordIterator* GetWordIterator(DictionaryInterface::LookupType) const override { return nullptr; }
  BFSIterator* GetBFSTokenIterator(const BFSIteratorOptions&) const override { return nullptr; }
  BFSIterator* GetBFSWordIterator(const BFSIteratorOptions&) const override { return nullptr; }
  bool GetWord(uint64_t entry_id, std::string* word) const override {
    ++words_asked;
    // An id below 256 wraps round to a huge index, so the range test below refuses it along with
    // ids past the last entry.
    const size_t index = (entry_id >> 8) - 1;
    if (index >= entries_.size()) return false;
    *word = entries_[index].word;
    return true;
  }
  // Gives every entry of word `from` the word `to` (the key stays).
  void Rename(const std::string& from, const std::string& to) {
    for (Entry& e : entries_) {
      if (e.word == from) e.word = to;
    }
  }
  // Counts the requests that reach the model, whether the word is found or not.
  mutable int words_asked = 0;
  bool GetWordFingerprint(uint64_t, uint16_t*) const override { return false; }
  int GetDictionaryNumber() const override { return 1; }
  bool GetDictionaryDataId(int, std::string*) const override { return false; }
  int GetDictionaryIndex(absl::string_view) const override { return -1; }
  int GetPrimarySourceIndex(uint64_t entry_id) const override {
    return static_cast<int>(entry_id & 0xFF);
  }

 private:
  std::vector<Entry> entries_;
};

// The id comes from the span, 100 + 2 * 10 + 1 = 121 for [1,2], so tokens over the same span share
// it until a test changes one. One value serves as both the current and the original token, so no
// edge starts out as an expansion.
TokenEdge MakeTokenEdge(int from, int to, const std::string& text, float score) {
  TokenValue value;
  value.token_id = 100 + to * 10 + from;
  value.encoded_string = text;
  return TokenEdge(value, value, true, score, score, 0, 0, static_cast<int16_t>(from),
                   static_cast<int16_t>(to));
}

// Tokens: "ni" [0,1] -0.5, "nihao" [0,2] 0, "hao" [1,2] -0.25, "ma" [2,3] -1,
// and, when asked, "hou" [1,2] -0.25, an expansion of "hao".
// Words: 你好 (hao ni), 你好 (nihao), 你 (ni), 好 (hao), 吗 (ma), 好吗 (ma hao),
// 你后 (hou ni), and na%ma%ste (ma).
struct World {
  World(bool with_expansion, bool expansion_confident) {
    tokens.set_in_edge_limit(16);
    // The tests address edges by their order of addition at a vertex: at vertex 2 "nihao" is 0 and
    // "hao" is 1.
    tokens.AddEdge(MakeTokenEdge(0, 1, "ni", -0.5f));
    tokens.AddEdge(MakeTokenEdge(0, 2, "nihao", 0));
    tokens.AddEdge(MakeTokenEdge(1, 2, "hao", -0.25f));
    if (with_expansion) {
      TokenEdge hou = MakeTokenEdge(1, 2, "hou", -0.25f);
      // Only the current id moves, from 121 to 122. The original stays 121, which makes this edge
      // an expansion unless it is confident.
      hou.value.token_id += 1;
      hou.confident = expansion_confident;
      tokens.AddEdge(hou);
    }
    tokens.AddEdge(MakeTokenEdge(2, 3, "ma", -1));
    model.Add({"hao", "ni"}, "你好", -1, -2);
    model.Add({"nihao"}, "你好", -0.5f, -2);
    model.Add({"ni"}, "你", -1, -3);
    model.Add({"hao"}, "好", -1, -3, /*attributes=*/1);
    model.Add({"ma"}, "吗", 0, -1, /*attributes=*/6);
    model.Add({"ma", "hao"}, "好吗", 0, -4);
    model.Add({"hou", "ni"}, "你后", 0, -4);
    model.Add({"ma"}, "na%ma%ste", 0, -9);
    to_end.ResetMaxInEdgeNum(16);
  }

  void Decode(proto::SubStateDecoderSetting::SubStateDecoderType type,
              const proto::DecoderSetting& base) {
    // The copy gets a single sub decoder, so the states found come from the type under test.
    proto::DecoderSetting setting = base;
    setting.set_state_lattice_max_in_edges(16);
    setting.add_sub_state_decoder()->set_decoder_type(type);
    decoder.ResetDecoderSetting(setting);
    decoder.DecodeFromPreViterbi(0);
  }

  // "start-end:word" of the states ending at the vertex, sorted.
  std::vector<std::string> States(int vertex) const {
    std::vector<std::string> out;
    const StateLattice& states = decoder.state_lattice();
    for (int i = 0; i < states.in_edge_count(vertex); ++i) {
      const DecodingState& s = *states.in_edge_at(vertex, i);
      std::string word;
      EXPECT_TRUE(s.GetWord(&word));
      out.push_back(absl::StrCat(s.start, "-", s.end, ":", word));
    }
    // Sorting frees the expected lists from the order of edges in the lattice. It goes by bytes,
    // which puts "na%ma%ste" before "吗". Equal strings are kept, so "你好" shows up twice when both
    // of its keys matched.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Gives the first state with that word, or null if there is none, so it suits words that occur
  // once at a vertex. The pointer leads into the lattice and should not be kept across another
  // decode.
  const DecodingState* Find(int vertex, const std::string& word) const {
    const StateLattice& states = decoder.state_lattice();
    for (int i = 0; i < states.in_edge_count(vertex); ++i) {
      std::string w;
      if (states.in_edge_at(vertex, i)->GetWord(&w) && w == word) {
        return states.in_edge_at(vertex, i);
      }
    }
    return nullptr;
  }

  TokenLattice tokens;
  SeparatorManager separators;
  TokenSelectionManager token_selection{tokens};
  LatticeBestPathFromStartRecorder from_start;
  LatticeBestPathToEndRecorder to_end;
  KeyedModel model;
  // Declared last because it is built from the members above, which have to exist before it and
  // outlive it.
  StateDecoder decoder{tokens,          &model,      nullptr, separators, nullptr,
                       token_selection, &from_start, &to_end, nullptr};
};

TEST(DictionaryStateDecoderTest, WorkedInput) {
  World world(false, false);
  proto::DecoderSetting setting;
  setting.set_transition_score(0.5f);
  world.Decode(proto::SubStateDecoderSetting::DICTIONARY_STATE_DECODER, setting);
  EXPECT_EQ(world.States(1), (std::vector<std::string>{"0-1:你"}));
  EXPECT_EQ(world.States(2), (std::vector<std::string>{"0-2:你好", "0-2:你好", "1-2:好"}));
  EXPECT_EQ(world.States(3), (std::vector<std::string>{"1-3:好吗", "2-3:na%ma%ste", "2-3:吗"}));

  // 你 [0,1]: channel = -0.5 + -1, word -3, ranking 0 + -4.5 + 0.5.
  const DecodingState* ni = world.Find(1, "你");
  ASSERT_NE(ni, nullptr);
  EXPECT_FLOAT_EQ(ni->channel_score, -1.5f);
  EXPECT_FLOAT_EQ(ni->word_score, -3);
  EXPECT_FLOAT_EQ(ni->ranking_score, -4.0f);
  EXPECT_EQ(ni->flags, DecodingState::kSingleDataSource | DecodingState::kViterbiEnabled |
                           DecodingState::kExactMatch | DecodingState::kFullWord);
  EXPECT_EQ(ni->GetCandidateType(), proto::CandidateStatus::STATE);
  EXPECT_EQ(ni->data_source, 2u);
  // 好 [1,2] adds the best score from the start to vertex 1 (-4) to its
  // ranking score: -4 + (-0.25 - 1) + -3 + 0.5.
  const DecodingState* hao = world.Find(2, "好");
  ASSERT_NE(hao, nullptr);
  EXPECT_FLOAT_EQ(hao->ranking_score, -7.75f);
  // 吗 carries the entry's attributes: bit 1 emoji keyword, bit 2 kept out
  // of the Viterbi search as an emoji.
  const DecodingState* ma = world.Find(3, "吗");
  ASSERT_NE(ma, nullptr);
  EXPECT_EQ(ma->flags & (DecodingState::kViterbiEnabled | DecodingState::kEmoji |
                         DecodingState::kEmojiKeyword),
            DecodingState::kEmoji | DecodingState::kEmojiKeyword);

  // 你好 over "hao ni": its token path walks back over both tokens.
  const StateLattice& states = world.decoder.state_lattice();
  std::vector<std::string> walked;
  for (int i = 0; i < states.in_edge_count(2); ++i) {
    const DecodingState& s = *states.in_edge_at(2, i);
    std::string text;
    for (auto it = world.decoder.GetIterator(s); !it.Done(); it.Next()) {
      // The walk yields the last token first, so each token goes in front of the text gathered so
      // far: "hao", then "ni hao".
      text = it.edge().value.encoded_string + (text.empty() ? "" : " ") + text;
    }
    walked.push_back(text);
  }
  std::sort(walked.begin(), walked.end());
  EXPECT_EQ(walked, (std::vector<std::string>{"hao", "ni hao", "nihao"}));
}

TEST(DictionaryStateDecoderTest, PathRules) {
  // A null setup leaves the world and the settings as they are. The two lists are what States
  // should give for vertices 2 and 3.
  struct Case {
    const char* name;
    bool with_expansion;
    bool expansion_confident;
    std::function<void(World*, proto::DecoderSetting*)> setup;
    std::vector<std::string> at_2;
    std::vector<std::string> at_3;
  };
  // The first three rows differ only in how "hou" is treated. Not confident, it is refused under
  // the default allowance and "你后" is missing; an allowance of one lets it in, and so does making
  // it confident, as it is then not counted.
  const Case cases[] = {
      {"expansions allowed: none", true, false, nullptr,
       {"0-2:你好", "0-2:你好", "1-2:好"}, {"1-3:好吗", "2-3:na%ma%ste", "2-3:吗"}},
      {"expansions allowed: one", true, false,
       [](World*, proto::DecoderSetting* s) { s->set_max_open_tokens_per_state(1); },
       {"0-2:你后", "0-2:你好", "0-2:你好", "1-2:好"}, {"1-3:好吗", "2-3:na%ma%ste", "2-3:吗"}},
      {"confident expansion", true, true, nullptr,
       {"0-2:你后", "0-2:你好", "0-2:你好", "1-2:好"}, {"1-3:好吗", "2-3:na%ma%ste", "2-3:吗"}},
      {"a token that is not joinable ends the word", false, false,
       [](World* w, proto::DecoderSetting*) {
         // "ma" still matches alone, but "hao" can no longer be put before it, so "好吗" disappears.
         // The changed id would also count as an expansion if the edge were not confident.
         w->tokens.mutable_in_edge_at(3, 0)->value.token_id |= token_utils::kNotJoinableBit;
       },
       {"0-2:你好", "0-2:你好", "1-2:好"}, {"2-3:na%ma%ste", "2-3:吗"}},
      // After "hao" [1,2] starts at a word separator, nothing may start
      // before vertex 1, not even "nihao" on a later branch.
      {"word separator", false, false,
       [](World* w, proto::DecoderSetting*) {
         w->separators.set_separator_at(1, kWordSeparator);
         // Puts "hao" ahead of "nihao". In the old order "nihao" would be pushed before the
         // separator at 1 had raised the limit, and its word would get through.
         std::swap(*w->tokens.mutable_in_edge_at(2, 0), *w->tokens.mutable_in_edge_at(2, 1));
       },
       {"1-2:好"}, {"1-3:好吗", "2-3:na%ma%ste", "2-3:吗"}},
      {"words start at separators", false, false,
       [](World* w, proto::DecoderSetting* s) {
         s->set_require_word_boundary_at_state_start(true);
         // Vertex 0 counts as a word start without being set here, while vertex 1 does not, so "好"
         // [1,2] is dropped by the start check. "好吗" goes earlier: walking back from 3, "ma"
         // starts at the separator and "hao" would start before it.
         w->separators.set_separator_at(2, kWordSeparator);
       },
       {"0-2:你好", "0-2:你好"}, {"2-3:na%ma%ste", "2-3:吗"}},
      // "hao" over a correction: entries with attribute bit 0 give no state.
      {"correction", false, false,
       [](World* w, proto::DecoderSetting*) { w->tokens.mutable_in_edge_at(2, 1)->is_correction = 1; },
       {"0-2:你好", "0-2:你好"}, {"1-3:好吗", "2-3:na%ma%ste", "2-3:吗"}},
      // "nihao" (0) then "hao ni" (-0.75) reach vertex 0: a beam of 0.5
      // drops the second, a beam of 1 keeps it.
      {"beam 0.5", false, false,
       [](World*, proto::DecoderSetting* s) { s->set_state_score_beam(0.5f); },
       {"0-2:你好", "1-2:好"}, {"1-3:好吗", "2-3:na%ma%ste", "2-3:吗"}},
      {"beam 1", false, false,
       [](World*, proto::DecoderSetting* s) { s->set_state_score_beam(1); },
       {"0-2:你好", "0-2:你好", "1-2:好"}, {"1-3:好吗", "2-3:na%ma%ste", "2-3:吗"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs its own world, since setup changes tokens and separators in place. It has to
    // do so before Decode, which reads them.
    World world(c.with_expansion, c.expansion_confident);
    proto::DecoderSetting setting;
    if (c.setup) c.setup(&world, &setting);
    world.Decode(proto::SubStateDecoderSetting::DICTIONARY_STATE_DECODER, setting);
    EXPECT_EQ(world.States(2), c.at_2);
    EXPECT_EQ(world.States(3), c.at_3);
  }
}

TEST(DictionaryStateDecoderTest, CorrectedPathsAreMarkedAndSaved) {
  World world(false, false);
  world.tokens.mutable_in_edge_at(2, 1)->is_correction = 1;  // "hao"
  world.Decode(proto::SubStateDecoderSetting::DICTIONARY_STATE_DECODER, {});
  // "hao" alone matched (its only entry was skipped) and "hao ni" matched:
  // both paths are in the pool, with "nihao".
  EXPECT_EQ(world.decoder.token_path_pool().pool(2).size(), 1u + 1u + 2u);
  for (int i = 0; i < world.decoder.state_lattice().in_edge_count(2); ++i) {
    const DecodingState& s = *world.decoder.state_lattice().in_edge_at(2, i);
    // The bits from 24 up are read as the number of tokens, which tells the two "你好" states apart.
    // The one over "nihao" has one token and no correction; the one over "ni hao" has two and
    // takes the flag from "hao".
    EXPECT_EQ(s.has_flag(DecodingState::kCorrectedToken), s.start == 0 && s.token_path >> 24 == 2);
  }
  // A corrected "hao" spreads to the words over it at vertex 3 too.
  const DecodingState* haoma = world.Find(3, "好吗");
  ASSERT_NE(haoma, nullptr);
  EXPECT_TRUE(haoma->has_flag(DecodingState::kCorrectedToken));
}

TEST(DictionaryStateDecoderTest, TransliterationWordsLoseTheSchwaMark) {
  World world(false, false);
  world.Decode(proto::SubStateDecoderSetting::T13N_DICTIONARY_STATE_DECODER, {});
  // Both marks are gone from "namaste", and the words that had none are unchanged.
  EXPECT_EQ(world.States(3), (std::vector<std::string>{"1-3:好吗", "2-3:namaste", "2-3:吗"}));
  EXPECT_EQ(world.States(1), (std::vector<std::string>{"0-1:你"}));
}

// Each entry's word is asked of the model once while a text lasts; a text
// decoded from its start, or another model, asks again.
TEST(DictionaryStateDecoderTest, WordsAreAskedOnceATextAndAfreshForTheNext) {
  World world(false, false);
  world.Decode(proto::SubStateDecoderSetting::DICTIONARY_STATE_DECODER, {});
  const std::vector<std::string> at_3 = {"1-3:好吗", "2-3:na%ma%ste", "2-3:吗"};
  // Cleared after decoding, so the count covers just what States asks for: three states at vertex
  // 3, each with a different entry.
  world.model.words_asked = 0;
  EXPECT_EQ(world.States(3), at_3);
  const int asked = world.model.words_asked;
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(world.States(3), at_3);
  // The second reading is answered wholly from the words the decoder kept.
  EXPECT_EQ(world.model.words_asked, asked);

  // The same entries, other words: a new text from its start sees them.
  const auto decode_again = [&world] {
    // World owns the recorders, so they are reset here along with the decoder; otherwise the best
    // scores of the previous text would still be in them.
    world.decoder.ResetFrom(0);
    world.from_start.ResetFrom(0);
    world.to_end.ResetFrom(0);
    world.decoder.DecodeFromPreViterbi(0);
  };
  // The decoder is not told of the new word. It would go on giving the kept "吗" if the reset at
  // vertex 0 did not drop it.
  world.model.Rename("吗", "嘛");
  decode_again();
  EXPECT_EQ(world.States(3), (std::vector<std::string>{"1-3:好吗", "2-3:na%ma%ste", "2-3:嘛"}));

  // Another model answers for the states decoded over it.
  KeyedModel other;
  // This entry is needed although its word is not checked. Its state [0,2] makes vertex 2
  // reachable; without it "麻", which starts there, would get no state.
  other.Add({"nihao"}, "泥号", 0, -1);
  other.Add({"ma"}, "麻", 0, -1);
  world.decoder.SetGenerationModel(&other);
  decode_again();
  EXPECT_EQ(world.States(3), (std::vector<std::string>{"2-3:麻"}));

  // A word the model does not have is asked again each time.
  DecodingState unknown = *world.decoder.state_lattice().in_edge_at(3, 0);
  // The id leads to index 98, far past the two entries of this model. The copied state keeps its
  // producer, so the request still passes through the dictionary decoder, which does not remember
  // a failure.
  unknown.state_id = 99 << 8;
  std::string word = "kept";
  other.words_asked = 0;
  EXPECT_FALSE(unknown.GetWord(&word));
  EXPECT_FALSE(unknown.GetWord(&word));
  EXPECT_EQ(other.words_asked, 2);
}

}  // namespace
}  // namespace i18n_input::engine::hmm
