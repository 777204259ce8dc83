// Equality tests that tolerate absent values, and platform tests.
#ifndef TOOLKIT_COMMON_ZRV_UTILITIES_H_
#define TOOLKIT_COMMON_ZRV_UTILITIES_H_

#include <memory>
#include <optional>
#include <string>

// True when `a` and `b` are the same object or both absent; when both are
// present, whether they are equal; otherwise false.
template <typename T>
bool ZRVAreEqualOrBothNil(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return *a == *b;
}

template <typename T>
bool ZRVAreEqualOrBothNil(const std::optional<T>& a, const std::optional<T>& b) {
  if (!a.has_value() && !b.has_value()) return true;
  if (!a.has_value() || !b.has_value()) return false;
  return *a == *b;
}

// True when both texts are empty or absent (an absent text counts as empty);
// otherwise ZRVAreEqualOrBothNil.
bool ZRVAreStringsEqualOrBothEmpty(const std::optional<std::string>& a,
                                   const std::optional<std::string>& b);

// Whether |a - b| <= 1e-5.
bool ZRVAreFloatsEqual(float a, float b);

// Whether 0 <= confidence <= 1 (not-a-number is not valid).
bool ZRVIsConfidenceValid(float confidence);

// The app is built for 64-bit processors only.
bool ZRVIs32BitApp();

// Whether the machine's processor is a 32-bit ARM or x86 one.
bool ZRVIs32BitCPU();

#endif  // TOOLKIT_COMMON_ZRV_UTILITIES_H_
