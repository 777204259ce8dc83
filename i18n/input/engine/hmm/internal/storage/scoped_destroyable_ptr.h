// Owning handles for the per-query objects of tries and dictionaries
// (iterators, editors), which are released by their own Destroy and never
// deleted from outside.
//
//   scoped_destroyable_ptr<TrieInterface::Iterator> it(trie.GetKeyIterator(type));
//
// Destroy is called when the handle is reset or goes out of scope.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SCOPED_DESTROYABLE_PTR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SCOPED_DESTROYABLE_PTR_H_

#include <memory>

namespace i18n_input::engine::hmm {

struct DestroyDeleter {
  template <typename T>
  void operator()(T* object) const {
    if (object != nullptr) object->Destroy();
  }
};

template <typename T>
using scoped_destroyable_ptr = std::unique_ptr<T, DestroyDeleter>;

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SCOPED_DESTROYABLE_PTR_H_
