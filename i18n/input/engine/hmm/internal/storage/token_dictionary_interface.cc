/*
 * Supplies the answers of a dictionary that leaves an optional query alone: no breadth-first
 * iterator, no metadata, no lexicon view, reversed token texts, no property bits. The
 * breadth-first overload without options forwards to the one with options, so overriding the
 * latter serves both.
 */
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"

namespace i18n_input::engine::hmm {

uint32_t TokenDictionaryBFSIterator::GetBitwiseProperty(uint64_t /*status_id*/) const { return 0; }

TokenDictionaryInterface::~TokenDictionaryInterface() = default;

TokenDictionaryBFSIterator* TokenDictionaryInterface::GetBFSIterator() const {
  return GetBFSIterator(DictionaryIteratorOptions::Defaults());
}

TokenDictionaryBFSIterator* TokenDictionaryInterface::GetBFSIterator(
    const DictionaryIteratorOptions& /*options*/) const {
  return nullptr;
}

bool TokenDictionaryInterface::IsTokenStringReversed() const { return true; }

const proto::TokenDictionaryMetaData* TokenDictionaryInterface::GetTokenDictionaryMetaData() const {
  return nullptr;
}

keyboard::decoder::LexiconInterface* TokenDictionaryInterface::GetTraversableLexiconInterface(
    const std::string& /*config*/) const {
  return nullptr;
}

}  // namespace i18n_input::engine::hmm
