// Passes that give every value of a placed block a buffer.
//
// ConstantAllocationPass moves each constant into memory the device of its
// command can use. TransientAllocationPass gives every other value a transient
// buffer: with aliasing (strategy bit 1) a value shares a buffer that already
// exists where that cannot change a result (the input of a pass-through, the
// source of a load, the target of a store); otherwise it reserves space
// through a transient buffer allocator, one deferred buffer per value
// (IndividualBufferAllocator) or ranges of a few shared arenas reused after
// each value's last use (ArenaBufferAllocator, strategy bit 2). It also copies
// inputs that the consuming device cannot use. The memory does not exist yet:
// the block gets the deferred buffers, which its evaluation allocates and
// binds just before the commands run.
//
// Both need every command placed (FailedPrecondition otherwise).
#ifndef TOLVANE_DEVICE_INFERENCE_OPTIMIZER_ALLOCATION_PASSES_H_
#define TOLVANE_DEVICE_INFERENCE_OPTIMIZER_ALLOCATION_PASSES_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "tolvane/device/inference/deferred_buffer.h"
#include "tolvane/device/inference/optimizer/block_pass.h"

namespace tolvane {
namespace device {
namespace inference {

// Memory types of transient reservations.
inline constexpr MemoryType kDeviceTransientMemory =
    MemoryType::kDeviceLocal | MemoryType::kTransient;
inline constexpr MemoryType kSharedTransientMemory =
    MemoryType::kDeviceLocal | MemoryType::kHostVisible | MemoryType::kTransient;
inline constexpr MemoryType kHostFallbackMemory =
    MemoryType::kHostLocal | MemoryType::kDeviceVisible | MemoryType::kTransient;

class TransientBufferAllocator {
 public:
  virtual ~TransientBufferAllocator() = default;
  virtual absl::StatusOr<std::shared_ptr<Buffer>> Reserve(Allocator* allocator, MemoryType type,
                                                          BufferUsage usage, MemoryAccess access,
                                                          uint64_t size) = 0;
  // The buffer's value has had its last use; its memory may be reused.
  virtual void Discard(Buffer* buffer) = 0;
  // The deferred buffers behind every reservation.
  virtual absl::StatusOr<std::vector<std::shared_ptr<DeferredBuffer>>> Finalize() = 0;
};

// One deferred buffer per reservation; nothing is reused.
class IndividualBufferAllocator : public TransientBufferAllocator {
 public:
  absl::StatusOr<std::shared_ptr<Buffer>> Reserve(Allocator* allocator, MemoryType type,
                                                  BufferUsage usage, MemoryAccess access,
                                                  uint64_t size) override;
  void Discard(Buffer*) override {}
  absl::StatusOr<std::vector<std::shared_ptr<DeferredBuffer>>> Finalize() override;

 private:
  std::vector<std::shared_ptr<DeferredBuffer>> buffers_;
};

// Ranges of 256-byte blocks in a few arenas, first fit from the lowest block;
// a new arena only when no existing one is compatible (same device bits, and
// the allocator can use it for the usage). Each arena grows to its peak use.
class ArenaBufferAllocator : public TransientBufferAllocator {
 public:
  static constexpr uint64_t kBlockSize = 256;

  class Allocation {
   public:
    explicit Allocation(std::shared_ptr<DeferredBuffer> buffer);
    const std::shared_ptr<DeferredBuffer>& buffer() const { return buffer_; }
    uint64_t size() const { return size_; }
    // The byte offset of `size` bytes (a multiple of 256; 0 bytes take one
    // block); grows the bitmap when nothing fits.
    uint64_t TryReserveRange(uint64_t size);
    void ReleaseRange(uint64_t offset, uint64_t length);

   private:
    bool test(uint64_t bit) const { return (bits_[bit / 32] >> (bit % 32)) & 1u; }
    std::shared_ptr<DeferredBuffer> buffer_;
    uint64_t size_ = 0;
    std::vector<uint32_t> bits_;
  };

  absl::StatusOr<std::shared_ptr<Buffer>> Reserve(Allocator* allocator, MemoryType type,
                                                  BufferUsage usage, MemoryAccess access,
                                                  uint64_t size) override;
  // A buffer that no arena made is a programming error.
  void Discard(Buffer* buffer) override;
  absl::StatusOr<std::vector<std::shared_ptr<DeferredBuffer>>> Finalize() override;

  const std::vector<std::unique_ptr<Allocation>>& allocations() const { return allocations_; }

 private:
  std::vector<std::unique_ptr<Allocation>> allocations_;
};

class ConstantAllocationPass : public BlockPass {
 public:
  absl::Status Run(Block* block) override;
};

class TransientAllocationPass : public BlockPass {
 public:
  static constexpr int32_t kAliasing = 1;
  static constexpr int32_t kArenas = 2;

  explicit TransientAllocationPass(int32_t strategy = 0) : strategy_(strategy) {}
  absl::Status Run(Block* block) override;

 private:
  const int32_t strategy_;
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_OPTIMIZER_ALLOCATION_PASSES_H_
