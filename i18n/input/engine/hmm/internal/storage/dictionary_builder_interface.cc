/*
 * Defines the entry orderings used for sorting and the path from a dictionary class name to a
 * built dictionary. BuildDictionary asks the factory for a builder, which resolves the name
 * through the alias registry, and then passes the options and entries to that builder.
 */
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_interface.h"

#include <glog/logging.h>

#include <string>
#include <utility>

namespace i18n_input::engine::hmm {

bool DictionaryBuilderInterface::DefaultEntryCompareFunc(const Entry& a, const Entry& b) {
  const int by_key = a.key.compare(b.key);
  if (by_key != 0) return by_key < 0;
  // Entries equal in key and value compare false both ways, so a stable sort leaves such
  // duplicates in input order.
  return a.value.compare(b.value) < 0;
}

bool DictionaryBuilderInterface::EmptyKeyCompareFunc(const Entry& a, const Entry& b) {
  return !a.key.empty() && b.key.empty();
}

std::unique_ptr<DictionaryBuilderInterface> DictionaryBuilderFactory::CreateBuilderByDictionaryName(
    absl::string_view dictionary_name) {
  const absl::optional<std::string> builder_name =
      util_registration::GetAliasRegistry<DictionaryBuilderInterface>().Find(dictionary_name);
  std::unique_ptr<DictionaryBuilderInterface> builder;
  // A missing alias and a builder name that creates nothing both leave the pointer null and share
  // the one log message below.
  if (builder_name.has_value()) {
    builder = DictionaryBuilderInterfaceRegisterer::CreateByName(*builder_name);
  }
  if (builder == nullptr) {
    LOG(ERROR) << "No dictionary builder is registered for " << dictionary_name << ".";
  }
  return builder;
}

namespace dictionary_builder_utils {

std::unique_ptr<DictionaryInterface> BuildDictionary(
    absl::string_view dictionary_name, const DictionaryBuilderInterface::Options& options,
    std::vector<DictionaryBuilderInterface::Entry>* entries) {
  std::unique_ptr<DictionaryBuilderInterface> builder =
      DictionaryBuilderFactory::CreateBuilderByDictionaryName(dictionary_name);
  // The factory has already logged the failure, and the entries are still untouched here.
  if (builder == nullptr) return nullptr;
  return builder->Build(options, entries);
}

}  // namespace dictionary_builder_utils

}  // namespace i18n_input::engine::hmm
