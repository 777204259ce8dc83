// Named running statistics: a map from a statistic's name to a tracker of
// the count, sum, sum of squares, minimum and maximum of the values recorded
// under it. The decoder records its timings, jump widths and hypothesis
// counts here; nothing reads them back, so recording must stay cheap and
// never fail.
//
// A collector belongs to one decoder and one thread at a time; it has no
// lock.
#ifndef NLP_VESK_NLP_STAVEL_H_
#define NLP_VESK_NLP_STAVEL_H_

#include <glog/logging.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

#include "absl/strings/string_view.h"
#include "nlp/vesk/base/timer.h"

namespace vesk_nlp {

template <typename T>
struct Tracker {
  T num = 0;
  T sum = 0;
  T sum_squares = 0;
  T min = std::numeric_limits<T>::max();
  T max = std::numeric_limits<T>::lowest();

  // Integer sums wrap around on overflow.
  void Record(T x) {
    num = Add(num, T(1));
    sum = Add(sum, x);
    sum_squares = Add(sum_squares, Mul(x, x));
    if (x < min) min = x;
    if (x > max) max = x;
  }

 private:
  static T Add(T a, T b) {
    if constexpr (std::is_integral<T>::value) {
      using Unsigned = typename std::make_unsigned<T>::type;
      return static_cast<T>(static_cast<Unsigned>(a) + static_cast<Unsigned>(b));
    } else {
      return a + b;
    }
  }
  static T Mul(T a, T b) {
    if constexpr (std::is_integral<T>::value) {
      using Unsigned = typename std::make_unsigned<T>::type;
      return static_cast<T>(static_cast<Unsigned>(a) * static_cast<Unsigned>(b));
    } else {
      return a * b;
    }
  }
};

class Stavel {
 public:
  // The kind of a tracker's value type; the numbers are fixed.
  enum Kind { INT32 = 1, INT64 = 2, UINT32 = 3, UINT64 = 4, FLOAT = 5, DOUBLE = 6 };

  Stavel() = default;
  Stavel(const Stavel&) = delete;
  Stavel& operator=(const Stavel&) = delete;
  ~Stavel() { Clear(); }

  // The tracker of `name`, created on first use with the initial values of
  // its kind; valid until Clear. Asking for a name with another value type
  // than its first use is a programming error that ends the process.
  template <typename T>
  Tracker<T>& Get(const std::string& name) {
    Item* const item = &items_[name];
    const int type = KindOf<T>();
    if (item->obj == nullptr) {
      item->obj = std::make_unique<ObjT<T>>();
      item->type = type;
    }
    CHECK(type == item->type) << name;
    return static_cast<ObjT<T>*>(item->obj.get())->tracker;
  }

  void Clear() { items_.clear(); }
  size_t size() const { return items_.size(); }
  bool Has(const std::string& name) const { return items_.count(name) > 0; }

 private:
  struct Obj {
    virtual ~Obj() = default;
  };
  template <typename T>
  struct ObjT : Obj {
    Tracker<T> tracker;
  };
  struct Item {
    int type = 0;
    std::unique_ptr<Obj> obj;
  };

  template <typename T>
  static constexpr int KindOf() {
    if constexpr (std::is_same<T, int32_t>::value) return INT32;
    if constexpr (std::is_same<T, int64_t>::value) return INT64;
    if constexpr (std::is_same<T, uint32_t>::value) return UINT32;
    if constexpr (std::is_same<T, uint64_t>::value) return UINT64;
    if constexpr (std::is_same<T, float>::value) return FLOAT;
    if constexpr (std::is_same<T, double>::value) return DOUBLE;
    static_assert(std::is_arithmetic<T>::value, "trackers hold numbers");
    return 0;
  }

  std::map<std::string, Item> items_;
};

// Records one timed section into three double trackers: name + "/CPU" and
// name + "/Wall" (seconds) and name + "/Idle" (wall minus CPU, at least 0).
void Add(absl::string_view name, const vesk_base::Timer::Cycle& cycle, Stavel* stavel);

}  // namespace vesk_nlp

#endif  // NLP_VESK_NLP_STAVEL_H_
