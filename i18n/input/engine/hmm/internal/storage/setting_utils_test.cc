/*
 * These tests check the setting helpers on small messages built in place. ParseDataIds is run over
 * a filled, an empty and a broken string into one reused vector, so leftovers would show. The
 * insert test grows one setting call by call, and the options test reads one message before and
 * after it is filled.
 */
#include "i18n/input/engine/hmm/internal/storage/setting_utils.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SettingUtilsTest, ParseDataIds) {
  proto::DataIdList list;
  list.add_data_id("lm");
  list.add_data_id("");
  list.add_data_id("lm2");
  std::vector<std::string> data_ids = {"stale"};
  EXPECT_TRUE(setting_utils::ParseDataIds(list.SerializeAsString(), &data_ids));
  EXPECT_THAT(data_ids, ElementsAre("lm", "", "lm2"));
  EXPECT_TRUE(setting_utils::ParseDataIds("", &data_ids));
  EXPECT_THAT(data_ids, IsEmpty());
  data_ids = {"stale"};
  // The bytes announce a 5-byte string, but only "xy" follows, so parsing fails. The "stale" entry
  // must be gone even then: the output is cleared on failure as well as on success.
  EXPECT_FALSE(setting_utils::ParseDataIds(std::string("\x0a\x05xy", 4), &data_ids));
  EXPECT_THAT(data_ids, IsEmpty());
}

TEST(SettingUtilsTest, InsertDictionaryDataSettingItemOncePerTypeAndId) {
  using Setting = proto::DictionaryDataSetting;
  Setting setting;
  EXPECT_TRUE(setting_utils::InsertDictionaryDataSettingItem(Setting::USER_DICTIONARY, "user",
                                                             &setting));
  EXPECT_FALSE(setting_utils::InsertDictionaryDataSettingItem(Setting::USER_DICTIONARY, "user",
                                                              &setting));
  // Only the pair of type and id counts as a duplicate. The same id under another type is added,
  // and so is "User", because ids are compared with case; the refused second call leaves three
  // items in all.
  EXPECT_TRUE(setting_utils::InsertDictionaryDataSettingItem(Setting::OPTIONAL_DICTIONARY, "user",
                                                             &setting));
  EXPECT_TRUE(setting_utils::InsertDictionaryDataSettingItem(Setting::USER_DICTIONARY, "User",
                                                             &setting));
  ASSERT_EQ(setting.item_size(), 3);
  EXPECT_EQ(setting.item(1).dictionary_type(), Setting::OPTIONAL_DICTIONARY);
  EXPECT_EQ(setting.item(1).data_id(), "user");
  EXPECT_FALSE(setting.item(1).has_data_source());
}

TEST(SettingUtilsTest, DictionaryIteratorOptionsAsStored) {
  proto::DictionaryIteratorOptions message;
  DictionaryIteratorOptions options = GetDictionaryIteratorOptions(message);
  EXPECT_FALSE(options.option_flag_1);
  EXPECT_FALSE(options.option_flag_2);
  message.set_option_flag_2(true);
  message.set_data_id("token");
  options = GetDictionaryIteratorOptions(message);
  EXPECT_FALSE(options.option_flag_1);
  EXPECT_TRUE(options.option_flag_2);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
