/*
 * Keeps a list of registrations under a mutex and delivers notifications in two steps: post
 * gathers the matching handlers while holding the lock, then calls them after releasing it.
 * Registrations whose target has died are dropped during that same pass.
 */
#include "platform/foundation/notification_center.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static auto* center = new NotificationCenter();
  return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(
    std::weak_ptr<const void> target, const std::string& name, const void* sender,
    Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  Token token = next_token_++;
  // Must be read before `target` is moved from below; removal by address compares against it.
  const void* address = target.lock().get();
  registrations_.push_back(Registration{token, std::move(target), address, name, sender,
                                        std::make_shared<Handler>(std::move(handler))});
  return token;
}

void NotificationCenter::removeObserver(Token token) {
  std::lock_guard<std::mutex> lock(mu_);
  registrations_.erase(std::remove_if(registrations_.begin(), registrations_.end(),
                                      [&](const Registration& r) { return r.token == token; }),
                       registrations_.end());
}

void NotificationCenter::removeObserver(const void* target) {
  std::lock_guard<std::mutex> lock(mu_);
  registrations_.erase(
      std::remove_if(registrations_.begin(), registrations_.end(),
                     [&](const Registration& r) { return r.target_address == target; }),
      registrations_.end());
}

void NotificationCenter::post(const Notification& notification) {
  struct Call {
    // Owning the target here keeps it alive until its handler has run.
    std::shared_ptr<const void> target;
    std::shared_ptr<Handler> handler;
  };
  std::vector<Call> calls;
  {
    // The calls are fixed under this lock: a registration removed by a handler may still be called
    // once in this round.
    std::lock_guard<std::mutex> lock(mu_);
    auto it = registrations_.begin();
    while (it != registrations_.end()) {
      std::shared_ptr<const void> target = it->target.lock();
      if (!target) {  // the observer is gone: forget it
        it = registrations_.erase(it);
        continue;
      }
      // An empty name or a null sender acts as a wildcard; the sender is compared by address only.
      if ((it->name.empty() || it->name == notification.name) &&
          (it->sender == nullptr || it->sender == notification.object.get())) {
        calls.push_back(Call{std::move(target), it->handler});
      }
      ++it;
    }
  }
  // Handlers run outside the lock so they may observe, remove or post.
  for (const Call& call : calls) (*call.handler)(notification);
}

void NotificationCenter::post(const std::string& name, std::shared_ptr<const void> object,
                              std::map<std::string, std::any> user_info) {
  post(Notification{name, std::move(object), std::move(user_info)});
}

}  // namespace platform
