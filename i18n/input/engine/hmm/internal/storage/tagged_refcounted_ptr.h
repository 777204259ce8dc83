// The shared holder of a data model or of a serialized setting that a manager
// hands out: the object, an atomic reference count and a tag. Tag 1
// (kObsoleteTag) means obsolete: the manager has since replaced or withdrawn
// the data the object came from, and holders that notice fetch the new one.
//
// A manager creates a holder with one reference (its own) and adds one for
// every caller it hands the holder to; each owner calls DecRef when it lets
// go, and the last one deletes the object and the holder. Counts and tags are
// atomic, so owners on any thread may release a holder and read its tag
// while a manager re-enrols. The object itself is shared read-only.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TAGGED_REFCOUNTED_PTR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TAGGED_REFCOUNTED_PTR_H_

#include <glog/logging.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace i18n_input {
namespace engine {
namespace hmm {

template <typename T>
class TaggedRefcountedPtr {
 public:
  static constexpr int32_t kObsoleteTag = 1;

  // Owns `object`; count 1, tag 0.
  explicit TaggedRefcountedPtr(T* object) : object_(object) {}
  TaggedRefcountedPtr(const TaggedRefcountedPtr&) = delete;
  TaggedRefcountedPtr& operator=(const TaggedRefcountedPtr&) = delete;

  T* get() const { return object_.get(); }

  void IncRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the last one deletes the object and this holder and
  // answers true.
  bool DecRef() {
    const int32_t before = count_.fetch_sub(1, std::memory_order_acq_rel);
    CHECK_GT(before, 0) << "released a holder that has no reference left";
    if (before != 1) return false;
    delete this;
    return true;
  }
  int32_t ref_count() const { return count_.load(std::memory_order_acquire); }

  int32_t tag() const { return tag_.load(std::memory_order_acquire); }
  void set_tag(int32_t tag) { tag_.store(tag, std::memory_order_release); }
  bool IsObsolete() const { return tag() == kObsoleteTag; }

 private:
  ~TaggedRefcountedPtr() = default;

  std::unique_ptr<T> object_;
  std::atomic<int32_t> count_{1};
  std::atomic<int32_t> tag_{0};
};

// Calls DecRef on the holder it lets go of.
struct DecRefDeleter {
  template <typename T>
  void operator()(TaggedRefcountedPtr<T>* holder) const {
    holder->DecRef();
  }
};

// Owns one reference on a holder.
template <typename T>
using ScopedTaggedRefcountedPtr = std::unique_ptr<TaggedRefcountedPtr<T>, DecRefDeleter>;

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TAGGED_REFCOUNTED_PTR_H_
