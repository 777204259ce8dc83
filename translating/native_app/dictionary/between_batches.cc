/*
 * Keeps one callable per thread, which a scope swaps in and its destructor puts back, so nested
 * scopes must end in reverse order of creation.
 */
#include "translating/native_app/dictionary/between_batches.h"

#include <utility>

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

thread_local std::function<void()> g_work;

}  // namespace

ScopedWorkBetweenBatches::ScopedWorkBetweenBatches(std::function<void()> work)
    : previous_(std::exchange(g_work, std::move(work))) {}

ScopedWorkBetweenBatches::~ScopedWorkBetweenBatches() { g_work = std::move(previous_); }

void RunWorkBetweenBatches() {
  if (!g_work) return;
  // Emptied first, so a nested call returns at once.
  const std::function<void()> work = std::exchange(g_work, nullptr);
  work();
  g_work = work;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
