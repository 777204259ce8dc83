/*
 * Hands a callback to the main thread, directly when already there, otherwise through its queue.
 */
#include "toolkit/common/zrv_dispatch.h"

#include <utility>

#include "platform/dispatch/dispatch.h"

void ZRVSafeDispatchOnMain(std::function<void()> block) {
  if (!block) return;
  if (platform::IsMainThread()) {
    block();
  } else {
    platform::MainQueue()->async(std::move(block));
  }
}
