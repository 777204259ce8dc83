// Callback2: a repeatable callback of two arguments, run through a virtual
// Run. Editors of tries take one to tell their owner which node ids moved.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_CALLBACK_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_CALLBACK_H_

#include <functional>
#include <utility>

namespace i18n_input::engine::hmm {

template <typename A1, typename A2>
class Callback2 {
 public:
  virtual ~Callback2() = default;
  // May be run any number of times.
  virtual void Run(A1 a1, A2 a2) = 0;
};

// A Callback2 that runs a function object.
template <typename A1, typename A2>
class FunctionCallback2 : public Callback2<A1, A2> {
 public:
  explicit FunctionCallback2(std::function<void(A1, A2)> function)
      : function_(std::move(function)) {}
  void Run(A1 a1, A2 a2) override { function_(a1, a2); }

 private:
  std::function<void(A1, A2)> function_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_CALLBACK_H_
