/*
 * Checks the factories by name: which spellings are accepted, what is logged on refusal, and that
 * a created trie reports its own name and holds no data. Each log capture lives for one loop pass
 * or block, so the messages compared belong to the calls made within it.
 */
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tools/testing/log_capture.h"

namespace i18n_input::engine::hmm {
namespace {

TEST(TrieFactoryTest, KindNamesCompareExactly) {
  for (const std::string name : {"DATrie", "DartsCloneTrie", "MarisaTrie",
                                 "VariableValueLengthTrie"}) {
    tools::LogCapture log;
    EXPECT_TRUE(TrieFactory::IsValidTypeName(name)) << name;
    EXPECT_TRUE(log.Lines().empty()) << name;
  }
  // Wrong case, a trailing space, the empty string and a mere suffix of a kind name: each must
  // miss an exact comparison.
  for (const std::string name : {"datrie", "DATRIE", "DATrie ", "", "Trie"}) {
    tools::LogCapture log;
    EXPECT_FALSE(TrieFactory::IsValidTypeName(name)) << name;
    EXPECT_EQ(TrieFactory::CreateByTypeName(name), nullptr) << name;
    // Two copies, since the check and the creation each log the same message once.
    EXPECT_EQ(log.Texts(google::GLOG_ERROR),
              std::vector<std::string>(2, "Invalid trie type name: " + name));
  }
}

TEST(TrieFactoryTest, CreatesEachKindUnloaded) {
  for (const std::string name : {"DATrie", "DartsCloneTrie", "MarisaTrie",
                                 "VariableValueLengthTrie"}) {
    std::unique_ptr<TrieInterface> trie = TrieFactory::CreateByTypeName(name);
    ASSERT_NE(trie, nullptr) << name;
    EXPECT_EQ(trie->GetClassName(), name);
    EXPECT_EQ(trie->GetSerializedSizeInBytes(), 0u) << name;
  }
  // Darts-clone is left out here because its builder request answers null, as the next test shows.
  for (const std::string name : {"DATrie", "MarisaTrie", "VariableValueLengthTrie"}) {
    EXPECT_NE(TrieBuilderFactory::CreateBuilderByTrieName(name), nullptr) << name;
  }
}

TEST(TrieBuilderFactoryTest, NoBuilderForDartsCloneOrUnknownNames) {
  {
    tools::LogCapture log;
    EXPECT_EQ(TrieBuilderFactory::CreateBuilderByTrieName("DartsCloneTrie"), nullptr);
    EXPECT_EQ(log.Texts(google::GLOG_ERROR),
              std::vector<std::string>{"Does not support building darts-clone in client."});
  }
  for (const char* name : {"datrie", "", "Trie", "dartsclonetrie"}) {
    tools::LogCapture log;
    EXPECT_EQ(TrieBuilderFactory::CreateBuilderByTrieName(name), nullptr) << name;
    EXPECT_TRUE(log.Lines().empty()) << name;
  }
}

}  // namespace
}  // namespace i18n_input::engine::hmm
