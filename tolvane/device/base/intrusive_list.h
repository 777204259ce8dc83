// A doubly linked list that owns its elements, with the links inside them.
//
//   struct Item {
//     IntrusiveListLink<Item> link;
//     ...
//   };
//   IntrusiveList<Item, &Item::link> list;
//   list.push_back(std::make_unique<Item>());
//   for (Item* item : list) ...
//
// Appending and removing are O(1) and allocate nothing. An element belongs to
// at most one list through a given link. Destroying the list (or clear())
// deallocates every element from first to last through OnDeallocate, which
// deletes it; take() unlinks an element and hands its ownership back.
//
// OnAdd, OnRemove and OnDeallocate are hooks for derived lists. The base
// destructor calls the base's hooks only, so a list that overrides them calls
// clear() in its own destructor.
#ifndef TOLVANE_DEVICE_BASE_INTRUSIVE_LIST_H_
#define TOLVANE_DEVICE_BASE_INTRUSIVE_LIST_H_

#include <cstddef>
#include <iterator>
#include <memory>

namespace tolvane {
namespace device {
namespace inference {

template <typename T>
struct IntrusiveListLink {
  T* prev = nullptr;
  T* next = nullptr;
};

template <typename T, IntrusiveListLink<T> T::*kLink>
class IntrusiveList {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T*;
    using difference_type = std::ptrdiff_t;
    using pointer = T**;
    using reference = T*;

    explicit iterator(T* item) : item_(item) {}
    T* operator*() const { return item_; }
    iterator& operator++() {
      item_ = (item_->*kLink).next;
      return *this;
    }
    bool operator==(const iterator& other) const { return item_ == other.item_; }
    bool operator!=(const iterator& other) const { return item_ != other.item_; }

   private:
    T* item_;
  };

  IntrusiveList() = default;
  IntrusiveList(const IntrusiveList&) = delete;
  IntrusiveList& operator=(const IntrusiveList&) = delete;
  virtual ~IntrusiveList() { clear(); }

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  T* front() const { return head_; }
  T* back() const { return tail_; }
  static T* next(const T* item) { return (item->*kLink).next; }
  static T* previous(const T* item) { return (item->*kLink).prev; }
  iterator begin() const { return iterator(head_); }
  iterator end() const { return iterator(nullptr); }

  // Links `item` at the end (or before `position`; null means the end).
  T* push_back(std::unique_ptr<T> item) { return insert_before(nullptr, std::move(item)); }
  T* push_front(std::unique_ptr<T> item) { return insert_before(head_, std::move(item)); }
  T* insert_before(T* position, std::unique_ptr<T> owned) {
    T* item = owned.release();
    auto& link = item->*kLink;
    link.next = position;
    link.prev = position != nullptr ? (position->*kLink).prev : tail_;
    if (link.prev != nullptr) {
      (link.prev->*kLink).next = item;
    } else {
      head_ = item;
    }
    if (position != nullptr) {
      (position->*kLink).prev = item;
    } else {
      tail_ = item;
    }
    ++size_;
    OnAdd(item);
    return item;
  }
  T* insert_after(T* position, std::unique_ptr<T> item) {
    return insert_before(position != nullptr ? next(position) : head_, std::move(item));
  }

  // Unlinks `item` (an element of this list) and returns its ownership.
  std::unique_ptr<T> take(T* item) {
    auto& link = item->*kLink;
    if (link.prev != nullptr) {
      (link.prev->*kLink).next = link.next;
    } else {
      head_ = link.next;
    }
    if (link.next != nullptr) {
      (link.next->*kLink).prev = link.prev;
    } else {
      tail_ = link.prev;
    }
    link.prev = link.next = nullptr;
    --size_;
    OnRemove(item);
    return std::unique_ptr<T>(item);
  }
  // Unlinks `item` and deallocates it.
  void erase(T* item) { OnDeallocate(take(item).release()); }
  // Deallocates every element, first to last.
  void clear() {
    while (head_ != nullptr) erase(head_);
  }

 protected:
  virtual void OnAdd(T*) {}
  virtual void OnRemove(T*) {}
  virtual void OnDeallocate(T* item) { delete item; }

 private:
  T* head_ = nullptr;
  T* tail_ = nullptr;
  size_t size_ = 0;
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_BASE_INTRUSIVE_LIST_H_
