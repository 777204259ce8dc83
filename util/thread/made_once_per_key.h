// A table of values made once per key (a language code, say) and kept for
// the life of the table, for what is costly to make and the same every time
// it is asked for.
//
// The first Get of a key makes its value with the caller's `make`, holding
// the table's lock, so a key's value is made once however many threads ask
// for it at the same time; every Get after that returns the same value, and
// a reference Get returned stays valid for the life of the table. A
// process-wide table is made with `new` and never destroyed, so that its
// values outlive every thread that reads them:
//
//   const Words& WordsOf(absl::string_view language) {
//     static auto* const made = new util::MadeOncePerKey<Words>();
//     return made->Get(language, [](const std::string& language) { ... });
//   }
//
// `make` must not Get from the same table (the lock is not re-entrant).
#ifndef UTIL_THREAD_MADE_ONCE_PER_KEY_H_
#define UTIL_THREAD_MADE_ONCE_PER_KEY_H_

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "absl/strings/string_view.h"

namespace util {

template <typename Value>
class MadeOncePerKey {
 public:
  MadeOncePerKey() = default;
  MadeOncePerKey(const MadeOncePerKey&) = delete;
  MadeOncePerKey& operator=(const MadeOncePerKey&) = delete;

  // The value of `key`, made by `make(key)` (given the key as a
  // std::string) when there is none yet.
  template <typename Make>
  const Value& Get(absl::string_view key, const Make& make) {
    std::lock_guard<std::mutex> lock(mu_);
    auto found = values_.find(key);
    if (found == values_.end()) {
      std::string owned(key);
      Value value = make(static_cast<const std::string&>(owned));
      found = values_.emplace(std::move(owned), std::move(value)).first;
    }
    return found->second;
  }

 private:
  // std::mutex rather than absl::Mutex: the thread sanitizer sees its lock
  // and unlock without abseil being built for it.
  std::mutex mu_;
  // A map's values stay where they are as others are added.
  std::map<std::string, Value, std::less<>> values_;
};

}  // namespace util

#endif  // UTIL_THREAD_MADE_ONCE_PER_KEY_H_
