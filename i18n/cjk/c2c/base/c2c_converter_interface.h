// The implementations behind the Chinese script converter (C2CConverter in
// i18n/cjk/c2c/c2c_converter.h) and the registry through which the
// converter finds them by name.
//
// An implementation converts a run of Chinese letters between Simplified and
// Traditional characters. Convert takes the input bytes, an output buffer and
// its capacity in *out_len; on success *out_len holds the bytes written. It
// must not write beyond the capacity and reports anything it cannot convert
// with false. Implementations are immutable after construction and may serve
// concurrent calls.
//
// Registering an implementation (its library linked whole):
//   REGISTER_C2C_CONVERTER("C2CConverter021606", C2CConverter021606);
// The creator receives the optional argument of the converter name
// ("Name+argument"), or null.
#ifndef I18N_CJK_C2C_BASE_C2C_CONVERTER_INTERFACE_H_
#define I18N_CJK_C2C_BASE_C2C_CONVERTER_INTERFACE_H_

#include <cstddef>
#include <memory>

#include "absl/strings/string_view.h"
#include "util/registry/registry.h"

enum C2CDirection {
  // Simplified to Traditional ("SC2TC").
  SC2TC = 1,
  // Traditional to Simplified ("TC2SC").
  TC2SC = 2,
};

class C2CConverterInterface {
 public:
  C2CConverterInterface() = default;
  virtual ~C2CConverterInterface() = default;
  C2CConverterInterface(const C2CConverterInterface&) = delete;
  C2CConverterInterface& operator=(const C2CConverterInterface&) = delete;

  virtual bool Convert(const char* in, size_t in_len, char* out,
                       size_t* out_len, C2CDirection direction) const = 0;
  // The same; the flag is not used.
  virtual bool Convert(const char* in, size_t in_len, char* out,
                       size_t* out_len, C2CDirection direction,
                       bool /*unused*/) const {
    return Convert(in, in_len, out, out_len, direction);
  }
};

// Creators of implementations by registered name.
class C2CConverterInterfaceRegisterer
    : public registry::ClassRegistry<C2CConverterInterface, const char*> {
 public:
  static bool IsValidName(absl::string_view name) { return IsRegistered(name); }
};

#define C2C_REGISTRY_CONCAT_INNER(a, b) a##b
#define C2C_REGISTRY_CONCAT(a, b) C2C_REGISTRY_CONCAT_INNER(a, b)
#define REGISTER_C2C_CONVERTER(name, Class)                                  \
  static const ::registry::ClassRegistrar<C2CConverterInterface,             \
                                          const char*>                       \
      C2C_REGISTRY_CONCAT(kC2CConverterRegistrar, __COUNTER__)(              \
          name,                                                              \
          [](const char* argument)                                           \
              -> std::unique_ptr<C2CConverterInterface> {                    \
            return std::unique_ptr<C2CConverterInterface>(                   \
                new Class(argument));                                        \
          },                                                                 \
          __FILE__, __LINE__)

#endif  // I18N_CJK_C2C_BASE_C2C_CONVERTER_INTERFACE_H_
