// Small language models for the readers' tests, trained by the project's
// own writers' tools from a few sentences.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LANGUAGE_MODEL_TEST_UTIL_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LANGUAGE_MODEL_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/input_engine/lm/lm_writers.h"
#include "tools/input_engine/lm/ngram_model.h"

namespace i18n_input::engine::hmm::lm_testing {

inline std::vector<std::vector<std::string>> Sentences() {
  const char* const kText[] = {
      "the cat sat on the mat",
      "the dog sat on the log",
      "a cat saw the dog",
      "the dog saw a cat on the mat",
      "a dog sat",
      "the cat ran",
      "the cat sat on a log",
  };
  std::vector<std::vector<std::string>> sentences;
  for (const char* line : kText) sentences.push_back(absl::StrSplit(line, ' '));
  return sentences;
}

// The model of Sentences() over its word ids.
inline tools::input_engine_lm::IdNGramModel Model(
    int order, const tools::input_engine_lm::WordIdOptions& options = {}) {
  auto model = tools::input_engine_lm::AssignWordIds(
      tools::input_engine_lm::TrainNGramModel(Sentences(), order), options);
  EXPECT_TRUE(model.ok()) << model.status();
  return *std::move(model);
}

// Every n-gram of up to `length` words over the vocabulary and two ids
// beyond it (the first id past the vocabulary and 0xFFFFFFFF).
inline std::vector<std::vector<uint32_t>> Queries(const tools::input_engine_lm::IdNGramModel& model,
                                                  int length) {
  std::vector<uint32_t> ids;
  for (uint32_t w = 0; w < model.words.size(); ++w) ids.push_back(w);
  ids.push_back(static_cast<uint32_t>(model.words.size()));
  ids.push_back(0xFFFFFFFF);
  std::vector<std::vector<uint32_t>> queries = {{}};
  std::vector<std::vector<uint32_t>> all;
  for (int n = 1; n <= length; ++n) {
    std::vector<std::vector<uint32_t>> longer;
    for (const auto& query : queries) {
      for (uint32_t id : ids) {
        longer.push_back(query);
        longer.back().push_back(id);
      }
    }
    queries = longer;
    all.insert(all.end(), queries.begin(), queries.end());
  }
  return all;
}

// The reader registered as `name`, loaded from `bytes` (kept alive by the
// reader's windows of the chunk).
template <typename T = DataModelInterface>
std::unique_ptr<T> Load(absl::string_view name, absl::string_view bytes,
                        absl::Status* status = nullptr) {
  std::unique_ptr<DataModelInterface> model =
      RegistererModelFactory<DataModelInterface>::CreateByTypeName(name);
  EXPECT_NE(model, nullptr) << name;
  if (model == nullptr) return nullptr;
  const absl::StatusOr<uint64_t> loaded =
      model->LoadFromMemoryChunk(chunk_bytes::ChunkOf(bytes), "");
  if (status != nullptr) *status = loaded.status();
  if (!loaded.ok()) return nullptr;
  return std::unique_ptr<T>(dynamic_cast<T*>(model.release()));
}

inline float Quantized(float cost) { return tools::input_engine_lm::QuantizedCost(cost); }

}  // namespace i18n_input::engine::hmm::lm_testing

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LANGUAGE_MODEL_TEST_UTIL_H_
