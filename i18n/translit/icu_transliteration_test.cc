/*
 * Exercises the ICU-backed transliterations by ID chain, by rule text and by registered built-in
 * set. CreateICUInstance reports through a StatusOr, which has to be checked before it is
 * dereferenced, while the rule-text constructor reports through a Status pointer and still leaves
 * a callable object. Registration goes into ICU's process-wide registry, so the tests also look
 * for IDs that should not appear there and call Init from several threads at once.
 */
#include "i18n/translit/icu_transliteration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/translit.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/match.h"

namespace i18n_translit {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(ICUTransliterationTest, BuildsFromAChainAndReportsOneItCannotBuild) {
  absl::StatusOr<std::unique_ptr<ICUTransliteration>> greek =
      CreateICUInstance("Greek-Latin/UNGEGN; Any-Latin; [:Nonspacing Mark:]Remove");
  ASSERT_TRUE(greek.ok()) << greek.status();
  // Precomposed accents survive: only separate nonspacing marks go.
  EXPECT_EQ((*greek)->Transliterate("Αθήνα"), "Athína");
  EXPECT_EQ((*greek)->Transliterate(""), "");

  // An unknown ID alone, an unknown ID behind a known one, and an unclosed set: the message has to
  // quote the whole chain, not just the part that failed.
  for (const char* chain : {"Nope-Nothing", "Any-Latin; Nope-Nothing", "Any-Latin; ["}) {
    absl::StatusOr<std::unique_ptr<ICUTransliteration>> broken = CreateICUInstance(chain);
    ASSERT_FALSE(broken.ok()) << chain;
    EXPECT_THAT(std::string(broken.status().message()),
                StartsWith(std::string("Creating transliterator ") + chain));
  }
}

TEST(ICUTransliterationTest, RulesThatDoNotCompileLeaveAnEmptyTransliteration) {
  absl::Status status;
  ICUTransliteration broken("a > ;\nb > c d e > ;", &status);
  EXPECT_FALSE(broken.ok());
  EXPECT_THAT(std::string(status.message()), StartsWith("Error parsing rule at "));
  // The first rule is valid by itself and deletes "a", so a partly built object would give "bc".
  EXPECT_EQ(broken.Transliterate("abc"), "abc");

  // A status that already holds an error keeps it.
  absl::Status earlier = absl::CancelledError("earlier");
  ICUTransliteration also_broken("b > c d e > ;", &earlier);
  EXPECT_EQ(earlier, absl::CancelledError("earlier"));
}

TEST(ICUTransliterationTest, SameRulesGiveTheSameUnregisteredId) {
  absl::Status status;
  // All three share one status, and since an earlier error is kept, the single check below covers
  // every constructor.
  ICUTransliteration a("x > y ;", &status), b("x > y ;", &status), c("x > z ;", &status);
  ASSERT_TRUE(status.ok()) << status;
  EXPECT_EQ(a.id(), b.id());
  EXPECT_NE(a.id(), c.id());
  EXPECT_THAT(a.id(), StartsWith(std::string(kRuleTextIdPrefix) + "#"));
  EXPECT_EQ(a.Transliterate("xox"), "yoy");
  std::unique_ptr<icu::StringEnumeration> ids;
  UErrorCode error = U_ZERO_ERROR;
  // ICU hands ownership of the enumeration to the caller; the strings from snext stay with it.
  ids.reset(icu::Transliterator::getAvailableIDs(error));
  for (const icu::UnicodeString* id = ids->snext(error); id != nullptr; id = ids->snext(error)) {
    // Declared inside the loop because toUTF8String appends to its argument.
    std::string utf8;
    EXPECT_FALSE(absl::StartsWith(id->toUTF8String(utf8), kRuleTextIdPrefix));
  }
}

TEST(ICUTransliterationTest, InitRegistersEveryBuiltInSetOnceFromAnyThread) {
  ASSERT_EQ(ICUTransliteration::RegisteredRuleSetIds().size(), 27u);
  std::vector<std::thread> threads;
  // Sized before the threads start, so the captured references stay valid; each thread writes its
  // own element and needs no lock.
  std::vector<absl::Status> results(4);
  for (auto& result : results) {
    threads.emplace_back([&result] { result = ICUTransliteration::Init(); });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_TRUE(result.ok()) << result;

  for (const std::string& id : ICUTransliteration::RegisteredRuleSetIds()) {
    EXPECT_TRUE(CreateICUInstance(id).ok()) << id;
  }
  // Built-in sets that no romanizer chain names, checked on a word each.
  const struct {
    // The second Tibetan row ends in a syllable mark, which must not leave a trailing blank.
    const char* id;
    const char* input;
    const char* output;
  } cases[] = {
      {"Italian-Katakana", "spaghetti", "スパゲッティ"},
      {"Arabic_Latin_UNGEGN", "كتاب", "ktāb"},
      {"Khmer-Latin_zelunor", "កម្ពុជា", "kampocha"},
      {"Lao-Latin", "ລາວ", "lav"},
      {"Tibetan-Latin", "བོད་ཡིག", "bod yig"},
      {"Tibetan-Latin", "བཀྲ་ཤིས་བདེ་ལེགས་", "bkra shis bde legs"},
      {"Tifinagh-Latin", "ⵜⴰⵎⴰⵣⵉⵖⵜ", "tamaziɣt"},
      {"Persian-Latin", "تهران فارسی", "thrān fārsī"},
  };
  for (const auto& c : cases) {
    absl::StatusOr<std::unique_ptr<ICUTransliteration>> t = CreateICUInstance(c.id);
    ASSERT_TRUE(t.ok()) << t.status();
    EXPECT_EQ((*t)->Transliterate(c.input), c.output) << c.id;
  }
}

}  // namespace
}  // namespace i18n_translit
