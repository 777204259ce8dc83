// A named exception of the toolkit API, raised for programming errors of a
// caller (an absent context, invalid options).
#ifndef TOOLKIT_COMMON_ZRV_EXCEPTION_H_
#define TOOLKIT_COMMON_ZRV_EXCEPTION_H_

#include <stdexcept>
#include <string>

class ZRVException : public std::runtime_error {
 public:
  ZRVException(std::string name, const std::string& reason)
      : std::runtime_error(reason), name_(std::move(name)) {}

  // The exception's name, e.g. "ZRVContextInvalid".
  const std::string& name() const { return name_; }
  std::string reason() const { return what(); }

 private:
  std::string name_;
};

#endif  // TOOLKIT_COMMON_ZRV_EXCEPTION_H_
