// Completion blocks of the toolkit API run on the main thread.
#ifndef TOOLKIT_COMMON_ZRV_DISPATCH_H_
#define TOOLKIT_COMMON_ZRV_DISPATCH_H_

#include <functional>

// Runs `block` on the main thread: at once, before returning, when called on
// the main thread; otherwise queued on the main queue. An empty block does
// nothing.
void ZRVSafeDispatchOnMain(std::function<void()> block);

#endif  // TOOLKIT_COMMON_ZRV_DISPATCH_H_
