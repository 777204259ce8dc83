// Every dictionary-side class is created by its registered name and by each
// alias, in the registry it belongs to and in no other.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "i18n/input/engine/hmm/internal/storage/annotation_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/base_polyphone_word_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/bloom_filter_blacklist.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/direct_mapping_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/direct_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/encoded_single_trie_static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/forward_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/in_memory_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_builder.h"
#include "i18n/input/engine/hmm/internal/storage/simple_mapping_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_static_dictionary_builder.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary_builder.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/token_encoding_interface.h"
#include "i18n/input/engine/hmm/internal/storage/unicode_block_encoding.h"
#include "i18n/input/engine/hmm/internal/storage/unicode_block_size256_encoding.h"
#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"

namespace i18n_input::engine::hmm {
namespace {

// Asks dynamic_cast for the class, so an object of a class derived from T passes too. The table of
// checks spells out Base as well, because std::function needs the name of one concrete function.
template <typename T, typename Base>
bool Is(const std::unique_ptr<Base>& p) {
  // A null p gives a null cast result, so a name that creates nothing fails the check instead of
  // crashing the test.
  return dynamic_cast<const T*>(p.get()) != nullptr;
}

using ModelCheck = std::function<bool(const std::unique_ptr<DataModelInterface>&)>;

// The lookup key is the plain string, so the spelling of each name in the table, such as
// PostprocesseTable, has to stay in step with the registration.
TEST(DictionaryRegistrationTest, DataModelsByNameAndAlias) {
  // Rows with the same check are two names of one class: TokenDictionary and TrieTokenDictionary
  // both give a TokenDictionary, BloomFilterBlacklist and PostprocesseTable both give a
  // BloomFilterBlacklist.
  const std::pair<const char*, ModelCheck> cases[] = {
      {"StaticDictionary", Is<StaticDictionary, DataModelInterface>},
      {"SingleTrieStaticDictionary", Is<SingleTrieStaticDictionary, DataModelInterface>},
      {"EncodedSingleTrieStaticDictionary", Is<EncodedSingleTrieStaticDictionary, DataModelInterface>},
      {"DirectTokenDictionary", Is<DirectTokenDictionary, DataModelInterface>},
      {"ForwardTokenDictionary", Is<ForwardTokenDictionary, DataModelInterface>},
      {"TokenDictionary", Is<TokenDictionary, DataModelInterface>},
      {"TrieTokenDictionary", Is<TokenDictionary, DataModelInterface>},
      {"SimpleMappingTokenDictionary", Is<SimpleMappingTokenDictionary, DataModelInterface>},
      {"DirectMappingTokenExpander", Is<DirectMappingTokenExpander, DataModelInterface>},
      {"InMemoryTokenExpander", Is<InMemoryTokenExpander, DataModelInterface>},
      {"WordIDTable", Is<WordIDTable, DataModelInterface>},
      {"BloomFilterBlacklist", Is<BloomFilterBlacklist, DataModelInterface>},
      {"PostprocesseTable", Is<BloomFilterBlacklist, DataModelInterface>},
      {"AnnotationDictionary", Is<AnnotationDictionary, DataModelInterface>},
      {"BasePolyphoneWordDictionary", Is<BasePolyphoneWordDictionary, DataModelInterface>},
  };
  for (const auto& [name, is_its_class] : cases) {
    // The created model is a temporary that is freed once the check has returned. The name is
    // streamed because the failure text would otherwise not tell which row failed.
    EXPECT_TRUE(is_its_class(RegistererModelFactory<DataModelInterface>::CreateByTypeName(name)))
        << name;
  }
  // A name from another registry must give null, not some default object. StaticDictionaryBuilder
  // begins with the registered name StaticDictionary, so a lookup that matched by prefix would
  // fail here.
  for (const char* other_family : {"UnicodeBlockEncoding", "UnicodeBlock256Encoding",
                                   "StaticDictionaryBuilder", "MutableDictionaryBuilder"}) {
    EXPECT_EQ(RegistererModelFactory<DataModelInterface>::CreateByTypeName(other_family), nullptr)
        << other_family;
  }
}

// Reaches each builder by two routes: the factory takes the name of the dictionary to build, the
// registerer takes the builder's own name, which is the dictionary's name followed by Builder. The
// doubled parentheses keep the comma between the template arguments from splitting the macro's
// argument.
TEST(DictionaryRegistrationTest, BuildersByDictionaryName) {
  EXPECT_TRUE((Is<StaticDictionaryBuilder, DictionaryBuilderInterface>(
      DictionaryBuilderFactory::CreateBuilderByDictionaryName("StaticDictionary"))));
  EXPECT_TRUE((Is<SingleTrieStaticDictionaryBuilder, DictionaryBuilderInterface>(
      DictionaryBuilderFactory::CreateBuilderByDictionaryName("SingleTrieStaticDictionary"))));
  // If this passes while the check by dictionary name fails, the fault lies in the step from
  // dictionary name to builder, not in the builder's registration.
  EXPECT_TRUE((Is<StaticDictionaryBuilder, DictionaryBuilderInterface>(
      DictionaryBuilderInterfaceRegisterer::CreateByName("StaticDictionaryBuilder"))));
  EXPECT_TRUE((Is<SingleTrieStaticDictionaryBuilder, DictionaryBuilderInterface>(
      DictionaryBuilderInterfaceRegisterer::CreateByName("SingleTrieStaticDictionaryBuilder"))));
  EXPECT_TRUE((Is<MutableDictionaryBuilder, DictionaryBuilderInterface>(
      DictionaryBuilderFactory::CreateBuilderByDictionaryName("MutableDictionary"))));
  EXPECT_TRUE((Is<SingleTrieMutableDictionaryBuilder, DictionaryBuilderInterface>(
      DictionaryBuilderFactory::CreateBuilderByDictionaryName("SingleTrieMutableDictionary"))));
  EXPECT_TRUE((Is<MutableDictionaryBuilder, DictionaryBuilderInterface>(
      DictionaryBuilderInterfaceRegisterer::CreateByName("MutableDictionaryBuilder"))));
  EXPECT_TRUE((Is<SingleTrieMutableDictionaryBuilder, DictionaryBuilderInterface>(
      DictionaryBuilderInterfaceRegisterer::CreateByName("SingleTrieMutableDictionaryBuilder"))));
}

// Goes from name to object and back to the name, so a class whose GetClassName disagrees with its
// registration fails.
TEST(DictionaryRegistrationTest, TokenEncodingsByName) {
  const auto block = TokenEncodingFactory::CreateByTypeName("UnicodeBlockEncoding");
  // This has to be an ASSERT, because the next line dereferences the pointer and a failed creation
  // leaves it null.
  ASSERT_TRUE((Is<UnicodeBlockEncoding, TokenEncodingInterface>(block)));
  EXPECT_EQ(block->GetClassName(), "UnicodeBlockEncoding");
  const auto block256 = TokenEncodingFactory::CreateByTypeName("UnicodeBlock256Encoding");
  ASSERT_TRUE((Is<UnicodeBlock256Encoding, TokenEncodingInterface>(block256)));
  EXPECT_EQ(block256->GetClassName(), "UnicodeBlock256Encoding");
  // The reverse of the check in the first test: a data model's name must be unknown to the
  // encoding factory.
  EXPECT_EQ(TokenEncodingFactory::CreateByTypeName("StaticDictionary"), nullptr);
}

}  // namespace
}  // namespace i18n_input::engine::hmm
