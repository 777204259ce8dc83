// A bounded cache for many threads: entries live in small buckets, each with
// its own spin lock and a least-recently-used replacement inside the bucket.
#ifndef I18N_IDENTIFIERS_BUCKETED_LRU_CACHE_H_
#define I18N_IDENTIFIERS_BUCKETED_LRU_CACHE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

namespace i18n_identifiers {

template <typename Key, typename Value, typename Hash>
class BucketedLruCache {
 public:
  static constexpr int kBucketSize = 9;

  // Room for `capacity` entries in ceil(capacity / 9) buckets. A capacity
  // of 0 caches nothing.
  explicit BucketedLruCache(size_t capacity)
      : num_buckets_((capacity + kBucketSize - 1) / kBucketSize),
        buckets_(new Bucket[num_buckets_]) {}

  BucketedLruCache(const BucketedLruCache&) = delete;
  BucketedLruCache& operator=(const BucketedLruCache&) = delete;

  size_t num_buckets() const { return num_buckets_; }

  // Copies the cached value of `key` into `value` and marks it used.
  bool Lookup(const Key& key, Value* value) const {
    if (num_buckets_ == 0) return false;
    const size_t hash = Hash()(key);
    Bucket& bucket = BucketFor(hash);
    const uint8_t tag = static_cast<uint8_t>(hash);
    Locker lock(bucket);
    for (Entry& entry : bucket.entries) {
      if (entry.in_use && entry.tag == tag && entry.key == key) {
        *value = entry.value;
        MarkUsed(bucket, entry);
        return true;
      }
    }
    return false;
  }

  // Stores `value` under `key`, replacing the entry of an equal key, else
  // taking a free slot, else replacing the least recently used entry.
  void Insert(const Key& key, const Value& value) {
    if (num_buckets_ == 0) return;
    const size_t hash = Hash()(key);
    Bucket& bucket = BucketFor(hash);
    const uint8_t tag = static_cast<uint8_t>(hash);
    Locker lock(bucket);
    Entry* free_slot = nullptr;
    Entry* oldest = nullptr;
    for (Entry& entry : bucket.entries) {
      if (!entry.in_use) {
        if (free_slot == nullptr) free_slot = &entry;
        continue;
      }
      if (entry.tag == tag && entry.key == key) {
        entry.value = value;
        MarkUsed(bucket, entry);
        return;
      }
      if (oldest == nullptr || entry.stamp < oldest->stamp) oldest = &entry;
    }
    Entry* target = free_slot != nullptr ? free_slot : oldest;
    target->in_use = true;
    target->tag = tag;
    target->key = key;
    target->value = value;
    target->stamp = bucket.clock;
  }

 private:
  struct Entry {
    bool in_use = false;
    uint8_t tag = 0;
    uint8_t stamp = 0;
    Key key;
    Value value;
  };
  struct Bucket {
    std::atomic_flag lock = ATOMIC_FLAG_INIT;
    uint8_t clock = 0;
    Entry entries[kBucketSize];
  };
  class Locker {
   public:
    explicit Locker(Bucket& bucket) : bucket_(bucket) {
      while (bucket_.lock.test_and_set(std::memory_order_acquire)) {
        std::this_thread::yield();
      }
    }
    ~Locker() { bucket_.lock.clear(std::memory_order_release); }

   private:
    Bucket& bucket_;
  };

  Bucket& BucketFor(size_t hash) const {
    constexpr int kBits = sizeof(size_t) * 8;
    const size_t rotated = (hash >> 8) | (hash << (kBits - 8));
    return buckets_[rotated % num_buckets_];
  }

  static void MarkUsed(Bucket& bucket, Entry& entry) {
    if (bucket.clock == 255) {
      bucket.clock = 128;
      for (Entry& e : bucket.entries) e.stamp /= 2;
    } else {
      ++bucket.clock;
    }
    entry.stamp = bucket.clock;
  }

  const size_t num_buckets_;
  const std::unique_ptr<Bucket[]> buckets_;
};

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_BUCKETED_LRU_CACHE_H_
