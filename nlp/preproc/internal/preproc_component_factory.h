// The factory of preprocessing components: ComponentFactory over
// PreprocComponent (see nlp/components/component_factory.h for creation,
// sharing by short name, locking and lifetime), plus collecting the
// components' counters.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_COMPONENT_FACTORY_H_
#define NLP_PREPROC_INTERNAL_PREPROC_COMPONENT_FACTORY_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "nlp/components/component_factory.h"
#include "nlp/preproc/internal/preproc_component.h"

namespace nlp {

class PreprocComponentFactory : public ComponentFactory<PreprocComponent> {
 public:
  // A process-wide factory, never destroyed.
  static PreprocComponentFactory* GetSingletonFactory() {
    static PreprocComponentFactory* const kFactory =
        new PreprocComponentFactory;
    return kFactory;
  }
  // Alive while some holder keeps it; afterwards the next call builds a
  // fresh, empty one.
  static std::shared_ptr<PreprocComponentFactory> GetSharedFactory() {
    return GetSharedFactoryInstance<PreprocComponentFactory>();
  }

  // Adds every component's counters into `counters` and clears them.
  void ExtractAndClearCounters(std::map<std::string, uint64_t>* counters) {
    Apply(&PreprocComponent::ClearCounters, counters);
  }
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_COMPONENT_FACTORY_H_
