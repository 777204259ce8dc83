// The built-in rule files: each compiles, and the sets whose behaviour is
// fully specified do exactly that.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/translit.h>

#include <memory>
#include <set>
#include <string>

#include "absl/strings/match.h"
#include "i18n/translit/embedded_rule_files.h"
#include "i18n/translit/icu_translit_rule_loader.h"
#include "i18n/translit/icu_transliteration.h"
#include "util/memfile/memfile.h"

namespace i18n_translit {
namespace {

constexpr char kPrefix[] = "norvaledata/i18n/translit/";

TEST(RuleFilesTest, EveryFileIsMountedAndEveryRuleFileCompiles) {
  const memfile::FileToc* toc = embedded_transliteration_data_create();
  ASSERT_EQ(embedded_transliteration_data_size(), 86u);
  std::set<std::string> names;
  for (size_t i = 0; i < embedded_transliteration_data_size(); ++i) {
    const std::string name = toc[i].name;
    SCOPED_TRACE(name);
    ASSERT_TRUE(absl::StartsWith(name, kPrefix));
    ASSERT_TRUE(absl::EndsWith(name, ".txt"));
    // sizeof counts the terminating zero, so subtracting 1 gives the prefix length, and
    // "norvaledata/i18n/translit/bopomofo_spec.txt" is stored as "bopomofo_spec.txt".
    names.insert(name.substr(sizeof(kPrefix) - 1));
    // Runs on each pass, so mounting again has to leave the files readable.
    MountBuiltinRuleFiles();
    absl::StatusOr<absl::string_view> bytes = memfile::GetContents("/memfile/" + name);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes->size(), toc[i].size);
    if (absl::EndsWith(name, "_spec.txt")) continue;  // not rules
    // Compiled as the loader does, under a test ID.
    const std::string id = "RuleFilesTest-" + std::to_string(i);
    // The index makes each ID unique, so compiling a file here does not reuse the ID of the
    // built-in set named after that file.
    const absl::Status status = ICUTranslitRuleLoader::LoadRules(id, "/memfile/" + name, FORWARD);
    EXPECT_TRUE(status.ok()) << status;
  }
  // The table closes with an entry whose name is null and which the size does not count.
  EXPECT_EQ(toc[embedded_transliteration_data_size()].name, nullptr);
  for (const std::string& id : ICUTransliteration::RegisteredRuleSetIds()) {
    EXPECT_EQ(names.count(id + ".txt"), 1u) << id;
  }
  EXPECT_EQ(names.count("transliterator_spec.txt"), 1u);
  EXPECT_EQ(names.count("bopomofo_spec.txt"), 1u);
}

TEST(RuleFilesTest, SpecifiedSetsDoExactlyWhatTheySay) {
  // The rows name registered sets, so registration has to succeed before CreateICUInstance looks
  // them up.
  ASSERT_TRUE(ICUTransliteration::Init().ok());
  const struct {
    const char* id;
    const char* input;
    // Some rows pin what must stay: a full stop without a following blank starts no sentence and
    // double blanks are kept ("a.b  c"), and the Katakana row gets no blank before its Han
    // character, although Han next to "abc" does.
    const char* output;
  } cases[] = {
      // Middle dot and blanks before closing punctuation go; capitals at the
      // start and after ". ", "? ", "! ", ": ".
      {"PostprocessHan", "ai・shi te , ok . yes? no! x: y z", "Aishi te, ok. Yes? No! X: Y z"},
      {"PostprocessHan", "a.b  c", "A.b  c"},
      {"PostprocessHan", "say \"hi\" ) ]", "Say \"hi\")]"},  // opening marks keep theirs
      {"PostprocessHan", "", ""},
      {"PostprocessHan", "éa. ña", "Éa. Ña"},
      {"VietnameseUnaccent", "Tiếng Việt Đà Nẵng đẹp", "Tieng Viet Da Nang dep"},
      {"Russian-Latin_BGNqorvixfix", "Детская", "Detskaya"},
      {"PreprocessArabic", "مُحَمَّد", "مُحَممَد"},
      {"PostprocessArabic", "ʻarabī ʼalif ⁿ", "earabī 'alif n"},
      {"PreprocessHan", "「中文」ＡＢＣ１２３中国abc", "\" 中文 \"ABC123 中国 abc"},
      {"PreprocessHan", "カタカナ・ー中", "カタカナ・ー中"},
  };
  for (const auto& c : cases) {
    absl::StatusOr<std::unique_ptr<ICUTransliteration>> t = CreateICUInstance(c.id);
    ASSERT_TRUE(t.ok()) << t.status();
    // An ID can occur in several rows, so the input is printed to tell them apart.
    EXPECT_EQ((*t)->Transliterate(c.input), c.output) << c.id << ": " << c.input;
  }
}

}  // namespace
}  // namespace i18n_translit
