// LexiconInterface: a lexicon walked one label (a byte or a code point) at a
// time from its root, as the character-by-character decoders read it. The
// dictionaries that offer one hand out a new view owned by the caller; a view
// refers to its dictionary, which must outlive it.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LEXICON_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LEXICON_INTERFACE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace keyboard::decoder {

struct LexiconNode {
  // The byte or code point the node stands on; 0 for the root.
  uint32_t label = 0;
  // Where the node lies; its meaning belongs to the implementation.
  uint64_t position = 0;
};

class LexiconInterface {
 public:
  virtual ~LexiconInterface() = default;

  virtual LexiconNode GetRootNode() const = 0;
  // The text from the root to the node.
  virtual std::string GetKey(const LexiconNode& node) const = 0;
  // Replaces `children` with the node's children, in the lexicon's order.
  virtual void GetChildren(const LexiconNode& node, std::vector<LexiconNode>* children) const = 0;
  // Whether a term ends at the node, with its log probability.
  virtual bool TermLogProb(const LexiconNode& node, float* log_prob) const = 0;
  // The log probability of the best term below the node.
  virtual bool PrefixLogProb(const LexiconNode& node, float* log_prob) const = 0;
  virtual bool IsEndOfTerm(const LexiconNode& node) const {
    float log_prob = 0.0f;
    return TermLogProb(node, &log_prob);
  }
  virtual bool HasPrefixProbabilities() const = 0;
  // Whether labels are code points rather than bytes.
  virtual bool EncodesCodepoints() const = 0;
};

}  // namespace keyboard::decoder

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LEXICON_INTERFACE_H_
