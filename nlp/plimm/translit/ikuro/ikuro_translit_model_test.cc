/*
 * Runs the engine over a small data set built in memory, loaded once from a directory and once
 * from file handles, and checks the romaji, the load errors and the registration by name.
 * ModelData makes the bytes, Model wraps a config in an engine that is not loaded yet, and
 * OffsetFileHandle serves the bytes at a chosen alignment. Expected romaji follow from the
 * readings listed in ModelData.
 */
#include "nlp/plimm/translit/ikuro/ikuro_translit_model.h"

#include <glog/logging.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/ja_tokenizer_data/tiny_data_set.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace translit {
namespace api {
namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using tolvane::device::mt::embedded::FileHandle;
using tolvane::device::mt::embedded::ResourceMap;
using tools::ja_tokenizer_data::TinyDataSet;

// Bytes whose first byte sits `offset` bytes past an 8-aligned address.
class OffsetFileHandle : public FileHandle {
 public:
  // The word count leaves room for the shift: 13 bytes at offset 3 need 16 bytes and get 16 / 8 +
  // 1 = 3 words.
  OffsetFileHandle(const std::string& bytes, size_t offset)
      : words_(new uint64_t[(bytes.size() + offset) / 8 + 1]()),
        offset_(offset),
        size_(bytes.size()) {
    std::memcpy(reinterpret_cast<char*>(words_.get()) + offset, bytes.data(), bytes.size());
  }
  const char* data() const override {
    return reinterpret_cast<const char*>(words_.get()) + offset_;
  }
  // The size of the data alone, without the shift in front or the zero padding behind.
  size_t length() const override { return size_; }

 private:
  // Words of 64 bits rather than chars, so that the start is aligned and `offset_` alone decides
  // the remainder by 4.
  std::unique_ptr<uint64_t[]> words_;
  size_t offset_;
  size_t size_;
};

// Each entry pairs a spelling with the reading that the expected romaji come from. 新聞 is read しんぶん
// and gives sinbun, while 禁煙 is read きんえん and gives kin'en, with an apostrophe because a vowel
// follows ん.
std::string ModelData() {
  TinyDataSet data;
  data.words = {
      {"東京", "とうきょう", 2000, TinyDataSet::kNoun, TinyDataSet::kNoun},
      {"に", "に", 100, TinyDataSet::kParticle, TinyDataSet::kParticle},
      {"行く", "いく", 2500, TinyDataSet::kVerb, TinyDataSet::kVerb},
      {"喫茶店", "きっさてん", 1000, TinyDataSet::kNoun, TinyDataSet::kNoun},
      {"新聞", "しんぶん", 1000, TinyDataSet::kNoun, TinyDataSet::kNoun},
      {"禁煙", "きんえん", 1000, TinyDataSet::kNoun, TinyDataSet::kNoun},
  };
  auto image = data.Build();
  // ASSERT macros need a function that returns void, so a failed build stops the program here
  // instead.
  CHECK(image.ok()) << image.status();
  return *image;
}

// Leaves Load to the caller, so that each test can check the status it returns.
std::unique_ptr<IkuroTranslitModel> Model(TranslitModelConfig config) {
  return std::make_unique<IkuroTranslitModel>("ja", config, "", 1, "translate_ondevice");
}

TEST(IkuroTranslitModelTest, RomanizesPiecesFromAModelDirectory) {
  tools::TempDir dir("ikuro");
  // The name must equal kIkuroModelFileName, which the engine looks for inside the directory.
  tools::WriteFile(dir.path() / "model.data", ModelData());
  TranslitModelConfig config;
  config.model_path = dir.path().string();
  auto model = Model(config);
  ASSERT_TRUE(model->Load().ok());
  // The space in the result is the one in the input; words within a piece are joined without any,
  // so 東京に gives toukyouni.
  EXPECT_EQ(model->GetTransliteration("東京に 行く"), "toukyouni iku");
  EXPECT_EQ(model->GetTransliteration("喫茶店\n新聞 禁煙"), "kissaten\nsinbun kin'en");
  // Runs of Latin letters and digits pass through whole.
  EXPECT_EQ(model->GetTransliteration("ABC123に"), "ABC123ni");
  // An empty piece and one over the tokenizer's limit come back as they are.
  EXPECT_EQ(model->ApplyModel(""), "");
  const std::string long_piece(3000, 'x');
  EXPECT_EQ(model->ApplyModel(long_piece), long_piece);

  // The path may also name the file itself.
  config.model_path = (dir.path() / "model.data").string();
  auto direct = Model(config);
  ASSERT_TRUE(direct->Load().ok());
  EXPECT_EQ(direct->ApplyModel("新聞"), "sinbun");
}

TEST(IkuroTranslitModelTest, ReadsFileHandlesAlignedOrNot) {
  const std::string bytes = ModelData();
  // Offsets 0 and 4 are multiples of 4 and are read in place; 1, 2 and 3 go through the aligned
  // copy. The romaji must not differ.
  for (size_t offset : {0, 1, 2, 3, 4}) {
    TranslitModelConfig config;
    config.resource_to_file_handle_map["model.data"] =
        std::make_shared<OffsetFileHandle>(bytes, offset);
    auto model = Model(config);
    ASSERT_TRUE(model->Load().ok()) << offset;
    EXPECT_EQ(model->GetTransliteration("東京に行く"), "toukyouniiku") << offset;
  }
}

TEST(IkuroTranslitModelTest, LoadFailures) {
  TranslitModelConfig config;
  // With neither a path nor a handle, Load takes the file handle route and finds nothing under the
  // name.
  absl::Status status = Model(config)->Load();
  EXPECT_EQ(status.code(), absl::StatusCode::kInternal);
  // The file name is matched up to its colon only, so the line number that follows may change
  // freely.
  EXPECT_THAT(std::string(status.message()),
              AllOf(StartsWith("RET_CHECK failure ("), HasSubstr("ikuro_translit_model.cc:"),
                    HasSubstr("file_handle_ptr != nullptr"),
                    EndsWith("Failed to find resource: model.data")));

  tools::TempDir dir("ikuro");
  // This directory is never created, so the load stops at the path lookup, before any file is
  // read.
  config.model_path = (dir.path() / "missing").string();
  status = Model(config)->Load();
  EXPECT_FALSE(status.ok());
  EXPECT_THAT(std::string(status.message()),
              HasSubstr("Failed to access the file: " + config.model_path));

  // A model file that is no data set fails the load; the engine then
  // returns texts unchanged.
  tools::WriteFile(dir.path() / "model.data", "not a data set");
  // Here the file is found and read, and it is the converter that rejects the bytes.
  config.model_path = dir.path().string();
  auto broken = Model(config);
  status = broken->Load();
  EXPECT_EQ(status.code(), absl::StatusCode::kInternal);
  EXPECT_THAT(std::string(status.message()), HasSubstr("is not a readable tokenizer data set"));
  // The failed load left reverse_converter_ null, which sends ApplyModel down its fallback branch.
  EXPECT_EQ(broken->ApplyModel("東京"), "東京");
}

TEST(IkuroTranslitModelTest, IsRegistered) {
  ASSERT_TRUE(TranslitModelInterfaceRegisterer::IsRegistered("IkuroTranslitModel"));
  TranslitModelConfig config;
  config.resource_to_file_handle_map["model.data"] =
      std::make_shared<OffsetFileHandle>(ModelData(), 0);
  // Takes the constructor's five arguments after the registered name; the engine still has to be
  // loaded.
  auto model = TranslitModelInterfaceRegisterer::CreateByName("IkuroTranslitModel", "ja", config,
                                                              "", 1, "translate_ondevice");
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(model->Load().ok());
  EXPECT_EQ(model->GetTransliteration("新聞"), "sinbun");
}

}  // namespace
}  // namespace api
}  // namespace translit
