// A notification centre: observers register for a name (and optionally one
// sender); a post calls every matching observer synchronously on the posting
// thread. Observers hold their target weakly: once the target is gone its
// registrations are dropped and never called.
#ifndef PLATFORM_FOUNDATION_NOTIFICATION_CENTER_H_
#define PLATFORM_FOUNDATION_NOTIFICATION_CENTER_H_

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct Notification {
  std::string name;
  // The sender, compared by identity; may be null.
  std::shared_ptr<const void> object;
  std::map<std::string, std::any> userInfo;

  // The value under `key` when it holds a T.
  template <typename T>
  const T* userInfoValue(const std::string& key) const {
    auto it = userInfo.find(key);
    return it == userInfo.end() ? nullptr : std::any_cast<T>(&it->second);
  }
};

class NotificationCenter {
 public:
  using Token = uint64_t;
  using Handler = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  // Calls `handler` for notifications named `name` (any name when empty) whose
  // sender is `sender` (any sender when null), as long as `target` lives.
  // `target` is kept alive while `handler` runs.
  Token addObserver(std::weak_ptr<const void> target, const std::string& name,
                    const void* sender, Handler handler);

  void removeObserver(Token token);
  // Removes every registration of `target`.
  void removeObserver(const void* target);

  void post(const Notification& notification);
  void post(const std::string& name, std::shared_ptr<const void> object = nullptr,
            std::map<std::string, std::any> user_info = {});

 private:
  struct Registration {
    Token token;
    std::weak_ptr<const void> target;
    const void* target_address;
    std::string name;
    const void* sender;
    std::shared_ptr<Handler> handler;
  };

  std::mutex mu_;
  Token next_token_ = 1;
  std::vector<Registration> registrations_;
};

}  // namespace platform

#endif  // PLATFORM_FOUNDATION_NOTIFICATION_CENTER_H_
