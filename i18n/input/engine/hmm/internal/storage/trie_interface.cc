/*
 * Supplies the default answers for the optional parts of the trie contract, so that a kind
 * overrides only what it supports. The traversal defaults answer false and leave their output
 * arguments untouched; the others return 0 or build on virtual calls that a kind must implement.
 */
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"

#include <cstring>

namespace i18n_input::engine::hmm {

uint32_t TrieInterface::BFSIterator::GetBitwiseProperty(uint32_t /*status_id*/) const { return 0; }

uint32_t TrieInterface::BFSIterator::GetInputEdgeCount(uint32_t /*status_id*/) const { return 0; }

TrieInterface::Iterator* TrieInterface::GetKeyIteratorWithOptions(
    const IteratorOptions& options) const {
  // The wildcard and its candidates are dropped here, so a kind that uses them has to override
  // this method.
  return GetKeyIterator(options.lookup_type);
}

bool TrieInterface::GetRootTraversableNodeId(uint32_t* /*node*/) const { return false; }

bool TrieInterface::GetChildrenByTraversableNodeId(uint32_t /*node*/,
                                                   std::vector<std::string>* /*labels*/,
                                                   std::vector<uint32_t>* /*children*/) const {
  return false;
}

bool TrieInterface::GetKeyByTraversableNodeId(uint32_t /*node*/, std::string* /*path*/) const {
  return false;
}

bool TrieInterface::GetIncomeEdgeByTraversableNodeId(uint32_t /*node*/,
                                                     std::string* /*label*/) const {
  return false;
}

bool TrieInterface::GetValuePrefix(uint32_t node_id, void* out, size_t size) const {
  MemoryChunk value;
  if (!GetValue(node_id, 0, &value) || value.GetSize() < size) return false;
  // A zero size still needs GetValue to succeed but skips the copy, so `out` may then be null.
  if (size > 0) std::memcpy(out, value.GetConstBasePointer(), size);
  return true;
}

bool TrieInterface::GetNodeIdByTraversableNodeId(uint32_t /*node*/,
                                                 uint32_t* /*node_id*/) const {
  return false;
}

}  // namespace i18n_input::engine::hmm
