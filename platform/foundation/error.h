// An error value: a domain, a code, a description for people, further facts
// under text keys, and optionally the error that caused it.
#ifndef PLATFORM_FOUNDATION_ERROR_H_
#define PLATFORM_FOUNDATION_ERROR_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace platform {

class Error;
using ErrorPtr = std::shared_ptr<const Error>;

class Error {
 public:
  using Value = std::variant<std::string, int64_t>;
  using UserInfo = std::map<std::string, Value>;

  Error(std::string domain, int64_t code, std::string description,
        UserInfo user_info = {}, ErrorPtr underlying = nullptr)
      : domain_(std::move(domain)),
        code_(code),
        description_(std::move(description)),
        user_info_(std::move(user_info)),
        underlying_(std::move(underlying)) {}

  static ErrorPtr Make(std::string domain, int64_t code, std::string description,
                       UserInfo user_info = {}, ErrorPtr underlying = nullptr) {
    return std::make_shared<const Error>(std::move(domain), code, std::move(description),
                                         std::move(user_info), std::move(underlying));
  }

  const std::string& domain() const { return domain_; }
  int64_t code() const { return code_; }
  const std::string& localizedDescription() const { return description_; }
  const UserInfo& userInfo() const { return user_info_; }
  const ErrorPtr& underlyingError() const { return underlying_; }

  // The integer under `key`, if there is one.
  const int64_t* intForKey(const std::string& key) const {
    auto it = user_info_.find(key);
    return it == user_info_.end() ? nullptr : std::get_if<int64_t>(&it->second);
  }
  // The text under `key`, if there is one.
  const std::string* stringForKey(const std::string& key) const {
    auto it = user_info_.find(key);
    return it == user_info_.end() ? nullptr : std::get_if<std::string>(&it->second);
  }

 private:
  std::string domain_;
  int64_t code_;
  std::string description_;
  UserInfo user_info_;
  ErrorPtr underlying_;
};

}  // namespace platform

#endif  // PLATFORM_FOUNDATION_ERROR_H_
