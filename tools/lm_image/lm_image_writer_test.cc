/*
 * Checks the path from ARPA text to a loadable image at three levels: the parser, the computed
 * entries, and the command with real files. Entry tests use small hand-made models whose back-off
 * sums can be worked out on paper, and they look up results by id through Id and ByIds. The
 * command tests run RunLmImageCommand in a temporary directory and load the image with
 * OfflineLMApproxMap, so writer and reader are tested against each other.
 */
#include "tools/lm_image/lm_image_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "nlp/approx_map/approx_params.pb.h"
#include "nlp/common/word_id_map.h"
#include "nlp/prodlm/offline_lm_approx_map.h"
#include "tools/lm_image/aligned_image.h"
#include "tools/lm_image/lm_image_command.h"
#include "tools/testing/temp_dir.h"

namespace tools {
namespace lm_image {
namespace {

using Ids = std::vector<uint32_t>;

// The input mixes a preamble line, blank lines, a tab and a double space to exercise the tolerant
// parts of the parser.
TEST(ParseArpaTest, ReadsCountsSectionsAndBackoffs) {
  absl::StatusOr<std::vector<Ngram>> ngrams = ParseArpa(
      "header text\n\\data\\\nngram 1=2\nngram 2=1\n\n\\1-grams:\n-1.5 a -0.25\n-2\tb\n\n"
      "\\2-grams:\n-0.5 a  b\n\\end\\\n");
  ASSERT_TRUE(ngrams.ok()) << ngrams.status();
  ASSERT_EQ(ngrams->size(), 3u);
  EXPECT_EQ((*ngrams)[0].words, std::vector<std::string>{"a"});
  // Exact comparison works because -1.5 and -0.25 have exact binary forms.
  EXPECT_EQ((*ngrams)[0].log10_prob, -1.5f);
  EXPECT_EQ((*ngrams)[0].backoff, -0.25f);
  // "b" has no back-off field, so the default of 0 must remain.
  EXPECT_EQ((*ngrams)[1].backoff, 0.0f);
  EXPECT_EQ((*ngrams)[2].words, (std::vector<std::string>{"a", "b"}));
}

// Each text breaks one rule, and the expected message includes the line number where the parser
// reports one. The first text never reaches "\data\", so it is all preamble and fails only at the
// end of the input.
TEST(ParseArpaTest, Errors) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"\\1-grams:\n-1 a\n", "ARPA text without \\data\\ or \\end\\"},
      {"\\data\\\nngram x=1\n", "ARPA line 2: expected \"ngram N=count\" with N in 1..32"},
      {"\\data\\\nngram 1=2\n\\1-grams:\n-1 a\n\\end\\\n", "ARPA declares 2 1-grams and lists 1"},
      {"\\data\\\nngram 1=1\n\\2-grams:\n", "ARPA line 3: expected a \\N-grams: section"},
      {"\\data\\\nngram 1=1\n\\1-grams:\nx a\n", "ARPA line 4: unreadable number"},
      {"\\data\\\nngram 1=1\n\\1-grams:\n-1 a b c\n", "ARPA line 4: expected a log probability"},
      {"\\data\\\nngram 1=1\n\\1-grams:\n-1 a\n\\end\\\nmore\n", "ARPA line 6: text after"},
  };
  for (const Case& c : cases) {
    absl::StatusOr<std::vector<Ngram>> ngrams = ParseArpa(c.text);
    ASSERT_FALSE(ngrams.ok()) << c.text;
    // Matches a substring, so a case may give just the start of a longer message.
    EXPECT_NE(ngrams.status().message().find(c.message), std::string::npos)
        << ngrams.status().message();
  }
}

// Uses the default options, so the ids match only entries and images built with the default
// fingerprint settings. The sentence markers do not go through here; their ids are fixed at 0 and
// 1.
uint32_t Id(const std::string& word) {
  WordIdSimpleFingerprintMap map;
  CHECK(map.Initialize(FingerprintDescription(LmImageOptions())));
  return map.WordToId(word);
}

std::map<Ids, LmEntry> ByIds(const std::vector<LmEntry>& entries) {
  std::map<Ids, LmEntry> out;
  for (const LmEntry& e : entries) out[e.ids] = e;
  return out;
}

// In the reverse map (a b c) needs (b c) and (c), and only (b c) is missing from the list.
TEST(ComputeLmEntriesTest, StoresEveryAffixWithItsBackoffProbability) {
  const std::vector<Ngram> ngrams = {
      {{"<s>"}, -99.0f, -0.5f}, {{"a"}, -1.0f, -0.3f}, {{"b"}, -2.0f, -0.2f},
      {{"c"}, -3.0f, 0.0f},     {{"a", "b"}, -0.5f, -0.1f},
      {{"a", "b", "c"}, -0.4f, 0.0f},  // (b c) is not listed
      {{"<s>", "a"}, -0.7f, 0.0f},
  };
  LmImageStats stats;
  absl::StatusOr<std::vector<LmEntry>> reverse = ComputeLmEntries(ngrams, LmImageOptions(), &stats);
  ASSERT_TRUE(reverse.ok()) << reverse.status();
  const auto by_ids = ByIds(*reverse);
  const Ids bc = {Id("b"), Id("c")};
  ASSERT_EQ(by_ids.count(bc), 1u);
  EXPECT_TRUE(by_ids.at(bc).added);
  EXPECT_FLOAT_EQ(by_ids.at(bc).cost, 0.2f + 3.0f);  // -(bo(b) + logp(c))
  EXPECT_EQ(stats.added_affixes, 1u);
  // Four unigrams, then (a b), (<s> a) and the added (b c), then one trigram.
  EXPECT_EQ(stats.stored_per_order, (std::vector<uint64_t>{4, 3, 1}));
  // Costs are clamped to the largest cost; "<s>" is id 0.
  EXPECT_EQ(by_ids.at(Ids{0}).cost, 10.0f);
  EXPECT_EQ(by_ids.at(Ids{Id("a")}).cost, 1.0f);

  // A forward map needs prefixes instead; all are listed here.
  LmImageOptions forward;
  // The prefixes of (a b c) are (a b) and (a), and (<s> a) needs (<s>), so the seven inputs are
  // already complete.
  forward.direction = nlp::StructuredParams::Forward;
  absl::StatusOr<std::vector<LmEntry>> prefixes = ComputeLmEntries(ngrams, forward, &stats);
  ASSERT_TRUE(prefixes.ok());
  // The stats object is reused, so this also shows that the count of 1 from the first call is
  // replaced.
  EXPECT_EQ(stats.added_affixes, 0u);
  EXPECT_EQ(prefixes->size(), 7u);
}

TEST(ComputeLmEntriesTest, BackoffChainsAndMissingUnigrams) {
  // (x y z w): the suffix (y z w) backs off through (y z) to (z w), which is
  // listed; (z w) needs no back-off.
  const std::vector<Ngram> ngrams = {
      {{"x"}, -1.0f, 0.0f},           {{"y"}, -1.0f, 0.0f},
      {{"z"}, -1.0f, -0.25f},         {{"w"}, -1.5f, 0.0f},
      {{"y", "z"}, -0.5f, -0.75f},    {{"z", "w"}, -0.125f, 0.0f},
      {{"x", "y", "z", "w"}, -0.1f, 0.0f},
  };
  absl::StatusOr<std::vector<LmEntry>> entries = ComputeLmEntries(ngrams, LmImageOptions());
  ASSERT_TRUE(entries.ok()) << entries.status();
  const auto by_ids = ByIds(*entries);
  // The weight of (z) is there to catch a walk that goes too far: passing the listed (z w) would
  // give 0.75 + 0.25 + 1.5 = 2.5 instead of 0.875.
  EXPECT_FLOAT_EQ(by_ids.at(Ids{Id("y"), Id("z"), Id("w")}).cost, 0.75f + 0.125f);

  // The suffix (q) must be stored but has neither a score nor anything shorter to back off to. A
  // forward map would need just (a) here.
  const std::vector<Ngram> no_unigram = {{{"a"}, -1.0f, 0.0f}, {{"a", "q"}, -0.5f, 0.0f}};
  absl::StatusOr<std::vector<LmEntry>> refused = ComputeLmEntries(no_unigram, LmImageOptions());
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.status().message().find("has no unigram"), std::string::npos);
}

TEST(ComputeLmEntriesTest, NgramsSharingIdsKeepTheLikelierOne) {
  // Three-bit ids leave three ids for words: collisions are certain.
  LmImageOptions options;
  options.fingerprint_bits = 3;
  std::vector<Ngram> ngrams;
  // Log probabilities fall from -1 for "w0" to -8 for "w7", all within the default cost limit of
  // 10, so clamping cannot hide which one was kept.
  for (int i = 0; i < 8; ++i) ngrams.push_back({{"w" + std::to_string(i)}, -1.0f - i, 0.0f});
  LmImageStats stats;
  absl::StatusOr<std::vector<LmEntry>> entries = ComputeLmEntries(ngrams, options, &stats);
  ASSERT_TRUE(entries.ok());
  EXPECT_LE(entries->size(), 3u);
  // Single words have no shorter affixes, so nothing is added and each of the eight inputs is
  // either stored or merged.
  EXPECT_EQ(stats.merged_by_id, 8u - entries->size());
  // "w0" has the highest probability, so its id keeps cost 1.
  WordIdSimpleFingerprintMap map;
  ASSERT_TRUE(map.Initialize(FingerprintDescription(options)));
  EXPECT_EQ(ByIds(*entries).at(Ids{map.WordToId("w0")}).cost, 1.0f);
}

// Every lambda changes one option from the defaults, so a refusal can be traced to that option.
TEST(WriteLmImageTest, RefusedOptions) {
  const std::vector<Ngram> ngrams = {{{"a"}, -1.0f, 0.0f}};
  auto refused = [&](auto change) {
    LmImageOptions options;
    change(options);
    return !WriteLmImage(ngrams, options).ok();
  };
  EXPECT_TRUE(refused([](LmImageOptions& o) { o.nbits = 0; }));
  EXPECT_TRUE(refused([](LmImageOptions& o) { o.nbits = 33; }));
  EXPECT_TRUE(refused([](LmImageOptions& o) { o.fingerprint_bits = 2; }));
  EXPECT_TRUE(refused([](LmImageOptions& o) { o.direction = 2; }));
  EXPECT_TRUE(refused([](LmImageOptions& o) { o.max_cost = -1.0f; }));
  EXPECT_TRUE(refused([](LmImageOptions& o) { o.tables_per_set = 3; }));
  // The control case: with unchanged options the same n-gram is accepted, so the refusals above do
  // not come from the input.
  EXPECT_FALSE(refused([](LmImageOptions&) {}));
  EXPECT_FALSE(WriteLmImage({}, LmImageOptions()).ok());
  // 33 words is one more than the longest key allowed.
  EXPECT_FALSE(WriteLmImage({{std::vector<std::string>(33, "a"), -1.0f, 0.0f}}, LmImageOptions())
                   .ok());
}

class LmImageCommandTest : public ::testing::Test {
 protected:
  // Returns the exit status and leaves the output of the latest run in `out_` and `err_`, which
  // are emptied first.
  int Run(std::vector<std::string> args) {
    // The first element stands in for the program name, which the command skips. The other
    // pointers borrow from `args`, which lives until the call returns.
    std::vector<const char*> argv = {"lm_image_writer"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    out_.str("");
    err_.str("");
    return RunLmImageCommand(static_cast<int>(argv.size()), argv.data(), out_, err_);
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = dir_.path() / name;
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the command reads it.
    std::ofstream(path) << text;
    return path.string();
  }

  TempDir dir_{"lm_image_command"};
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(LmImageCommandTest, WritesALoadableImage) {
  const std::string arpa = Write("model.arpa",
                                 "\\data\\\nngram 1=2\nngram 2=1\n\\1-grams:\n-1 a -0.5\n-2 b\n"
                                 "\\2-grams:\n-0.25 a b\n\\end\\\n");
  const std::string image_path = (dir_.path() / "model.lm").string();
  // Both rounds write to the same path, so the second also covers replacing an existing image.
  for (const char* padding : {"--padding=1", "--padding=8"}) {
    ASSERT_EQ(Run({padding, "--table=high-bits", "--tables-per-set=2", arpa, image_path}), 0)
        << err_.str();
    EXPECT_NE(out_.str().find("3 n-grams (1-grams 2, 2-grams 1)"), std::string::npos) << out_.str();
    std::ifstream in(image_path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    AlignedImage image(bytes);
    bool success = false;
    uint64_t loaded = 0;
    // "--padding=" is ten characters long, so index 10 holds the digit and the loader gets the
    // factor the image was written with.
    OfflineLMApproxMap lm(image.data(), image.size(), padding[10] - '0', &success, &loaded);
    ASSERT_TRUE(success) << lm.load_error();
    const Ids ab = {Id("a"), Id("b")};
    int nfound = 0;
    float score = 0.0f;
    ASSERT_TRUE(lm.LookupWithBackoff(ab.data(), 2, &nfound, &score));
    EXPECT_EQ(nfound, 2);
    // The only bigram costs 0.25, which makes 0.25 the top of its order's range. The tolerance is
    // 1/255 of that range, about 0.001.
    EXPECT_NEAR(score, 0.25f, 0.25f / 255);
  }
  // Just the ARPA file and the image may remain; a leftover temporary file would make three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            2);
}

TEST_F(LmImageCommandTest, FailuresLeaveNoOutput) {
  const std::string bad = Write("bad.arpa", "\\data\\\nngram 1=2\n\\1-grams:\n-1 a\n\\end\\\n");
  const std::string output = (dir_.path() / "out.lm").string();
  // The count mismatch is found while parsing, before an output file is opened.
  EXPECT_EQ(Run({bad, output}), 1);
  EXPECT_NE(err_.str().find("ARPA declares 2 1-grams and lists 1"), std::string::npos);
  EXPECT_EQ(Run({(dir_.path() / "missing.arpa").string(), output}), 1);
  // Bad options are reported before the input is read, so the result is 2 even though the ARPA
  // file is faulty as well.
  EXPECT_EQ(Run({"--table=unknown", bad, output}), 2);
  EXPECT_EQ(Run({"--padding=4", bad, output}), 2);
  EXPECT_EQ(Run({bad}), 2);
  EXPECT_NE(err_.str().find("usage: lm_image_writer"), std::string::npos);
  EXPECT_EQ(Run({bad, (dir_.path() / "no/such/dir/out.lm").string()}), 1);
  EXPECT_FALSE(std::filesystem::exists(output));
  // Only bad.arpa is left after all the failed runs, so neither an image nor a temporary file was
  // left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace lm_image
}  // namespace tools
