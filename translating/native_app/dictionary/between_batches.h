// Work that a long translation lets run between its batches of sentences.
//
// The driver (mergeddicttrans.h) translates a text longer than one batch a
// batch at a time; after each batch but the last it runs the work that the
// caller set for its thread, so that the caller can take other, shorter
// requests in turn with the long one instead of after it. The work runs on
// the translating thread, inside the translation (the dictionary manager's
// lock is held, and may be taken again by that thread): it may translate
// with the same dictionaries, but must not load or unload them.
//
//   ScopedWorkBetweenBatches turns([&] { TakeWaitingRequests(); });
//   manager.DoTranslate(request);
//
// While the work runs no work is set for the thread, so a translation made
// by the work does not run it again.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_BETWEEN_BATCHES_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_BETWEEN_BATCHES_H_

#include <cstddef>
#include <functional>

namespace translating {
namespace native_app {
namespace mergeddict {

// Sets the work of the calling thread for the scope's lifetime; the work
// set before comes back afterwards.
class ScopedWorkBetweenBatches {
 public:
  explicit ScopedWorkBetweenBatches(std::function<void()> work);
  ~ScopedWorkBetweenBatches();
  ScopedWorkBetweenBatches(const ScopedWorkBetweenBatches&) = delete;
  ScopedWorkBetweenBatches& operator=(const ScopedWorkBetweenBatches&) = delete;

 private:
  std::function<void()> previous_;
};

// Runs the calling thread's work, if any, with none set while it runs.
void RunWorkBetweenBatches();

// The most text, in bytes, that the driver translates as one batch: on the
// phrase-based path a text of at most this size is translated whole,
// without a pause. The neural path's batches are bounded by their words
// too, to a second or two of its model's time each.
size_t TranslationBatchBytes();

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_BETWEEN_BATCHES_H_
