/*
 * Checks that the model factory can create each listed reader by name and that the result is
 * reachable as a LanguageModelReaderBase. Each row is created through the factory, cast to the
 * reader interface and compared by its LMType; nothing is loaded. A name that is not registered
 * must give null.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"

namespace i18n_input::engine::hmm {
namespace {

// Every reader by its registered name and by each alias, with its LMType.
TEST(LanguageModelRegistrationTest, NamesAndAliasesCreateTheReaders) {
  // The expected type is often not the registered name: "ClassBigramModel" and "SimpleBigramModel"
  // both report the BigramModelReader type, and the ClassNGram names report one spelled "Ngram".
  // Changing a name or a type string therefore means updating its own column.
  struct Case {
    const char* name;
    const char* lm_type;
  } cases[] = {
      {"ArrayBigramModelReader", "i18n_input.engine.hmm.ArrayBigramModelReader"},
      {"ArrayBigramModel", "i18n_input.engine.hmm.ArrayBigramModelReader"},
      {"DoubleLevelLanguageModelReader", "i18n_input.engine.hmm.DoubleLevelLanguageModelReader"},
      {"DoubleLevelLanguageModel", "i18n_input.engine.hmm.DoubleLevelLanguageModelReader"},
      {"Louds8NgramModelReader", "Louds8NgramModel"},
      {"Louds8NgramModel", "Louds8NgramModel"},
      {"Louds16NgramModelReader", "Louds16NgramModel"},
      {"Louds16NgramModel", "Louds16NgramModel"},
      {"CompactLoudsNgramModelReader", "CompactLoudsNgramModel"},
      {"CompactLoudsNgramModel", "CompactLoudsNgramModel"},
      {"LoudsReverse8NgramModelReader", "LoudsReverse8NgramModel"},
      {"LoudsReverse8NgramModel", "LoudsReverse8NgramModel"},
      {"LoudsReverse16NgramModelReader", "LoudsReverse16NgramModel"},
      {"LoudsReverse16NgramModel", "LoudsReverse16NgramModel"},
      {"CompactLoudsReverseNgramModelReader", "CompactLoudsReverseNgramModel"},
      {"CompactLoudsReverseNgramModel", "CompactLoudsReverseNgramModel"},
      {"ComposedNGramModelReader", "i18n_input.engine.hmm.ComposedNGramModelReader"},
      {"ClassNGramModelReader", "i18n_input.engine.hmm.ClassNgramModelReader"},
      {"ClassNGramModel", "i18n_input.engine.hmm.ClassNgramModelReader"},
      {"BigramModelReader", "i18n_input.engine.hmm.BigramModelReader"},
      {"BigramModel", "i18n_input.engine.hmm.BigramModelReader"},
      {"SimpleBigramModel", "i18n_input.engine.hmm.BigramModelReader"},
      {"ClassBigramModelReader", "i18n_input.engine.hmm.BigramModelReader"},
      {"ClassBigramModel", "i18n_input.engine.hmm.BigramModelReader"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<DataModelInterface> model =
        RegistererModelFactory<DataModelInterface>::CreateByTypeName(c.name);
    // A null here ends the whole test, so later rows are not tried; the message names the row that
    // failed.
    ASSERT_NE(model, nullptr) << c.name;
    // The reader is a borrowed view of the same object, valid only while model lives, which is
    // until the end of this iteration.
    const LanguageModelReaderBase* reader = LanguageModelReaderBase::FromDataModel(model.get());
    ASSERT_NE(reader, nullptr) << c.name;
    EXPECT_EQ(reader->LMType(), c.lm_type) << c.name;
    // Created, not loaded.
    EXPECT_FALSE(reader->has_tagged_models());
  }
  // Null rather than a crash or a fallback reader is what callers get for an unknown name.
  EXPECT_EQ(RegistererModelFactory<DataModelInterface>::CreateByTypeName("TrigramModel"), nullptr);
}

}  // namespace
}  // namespace i18n_input::engine::hmm
