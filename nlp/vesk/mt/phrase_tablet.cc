/*
 * Recycles map nodes through two free lists, one for source entries and one for target entries.
 * Clear detaches the nodes into the lists; Source and Find take them from the back, overwrite
 * their contents and link them in again, allocating only when a list is empty.
 */
#include "nlp/vesk/mt/phrase_tablet.h"

#include <utility>

namespace vesk_mt {

void PhraseTabletRefiller::Clear() {
  for (auto& entry : *tablet_) {
    // Targets leave before their source node does, so each node in sources_ holds an empty map;
    // Source relies on this and resets only the key.
    Targets& targets = entry.second;
    while (!targets.empty()) targets_.push_back(targets.extract(targets.begin()));
  }
  while (!tablet_->empty()) sources_.push_back(tablet_->extract(tablet_->begin()));
}

PhraseTabletRefiller::Targets& PhraseTabletRefiller::Source(const SrcPhrase& source) {
  const auto it = tablet_->lower_bound(source);
  if (it != tablet_->end() && !(source < it->first)) return it->second;
  if (sources_.empty()) return tablet_->emplace_hint(it, source, Targets())->second;
  PhraseTablet::node_type node = std::move(sources_.back());
  sources_.pop_back();
  node.key() = source;
  return tablet_->insert(it, std::move(node))->second;
}

PhraseTabletRefiller::Targets::iterator PhraseTabletRefiller::Find(Targets* targets,
                                                                    const TrgPhrase& target,
                                                                    float score, bool* added) {
  // The lower bound answers the lookup and is also the exact insertion hint.
  const auto it = targets->lower_bound(target);
  *added = it == targets->end() || target < it->first;
  if (!*added) return it;
  if (targets_.empty()) return targets->emplace_hint(it, target, score);
  Targets::node_type node = std::move(targets_.back());
  targets_.pop_back();
  // The whole phrase is assigned, including `ffs`, which the ordering ignores, so no feature
  // values of the node's former entry remain.
  node.key() = target;
  node.mapped() = score;
  return targets->insert(it, std::move(node));
}

void PhraseTabletRefiller::Add(Targets* targets, const TrgPhrase& target, float score) {
  bool added;
  Find(targets, target, score, &added);
}

void PhraseTabletRefiller::Set(Targets* targets, const TrgPhrase& target, float score) {
  bool added;
  const auto it = Find(targets, target, score, &added);
  // Only the score changes; the stored key keeps its own `ffs`, even if those of `target` differ.
  if (!added) it->second = score;
}

}  // namespace vesk_mt
