// The factory of word-reordering components: ComponentFactory over
// WordReordering (see nlp/components/component_factory.h for creation by
// spec, sharing by spec and short name, locking and lifetime).

#ifndef NLP_PREPROC_WORD_REORDERING_WORD_REORDERING_FACTORY_H_
#define NLP_PREPROC_WORD_REORDERING_WORD_REORDERING_FACTORY_H_

#include "nlp/components/component_factory.h"
#include "nlp/preproc/word_reordering/word_reordering.h"

namespace nlp {

class WordReorderingFactory : public ComponentFactory<WordReordering> {
 public:
  // The process-wide factory, never destroyed: its components (and the
  // model bytes they hold) live as long as the process.
  static WordReorderingFactory* GetSingletonFactory() {
    static WordReorderingFactory* const kFactory = new WordReorderingFactory;
    return kFactory;
  }
};

}  // namespace nlp

#endif  // NLP_PREPROC_WORD_REORDERING_WORD_REORDERING_FACTORY_H_
