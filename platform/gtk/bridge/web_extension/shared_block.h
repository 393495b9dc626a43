// One memfd shared by the two ends of the page bridge and mapped in both.
//
// The block is sealed against shrinking as soon as it is made, so a mapping
// can never lose pages under its owner (no SIGBUS, whatever the peer does);
// it only grows. Both ends keep it for the life of the page: pages once
// touched stay resident, and reusing them is what makes big payloads fast.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/result.h"

namespace platform::ipc::wire {

class SharedBlock {
 public:
  SharedBlock() = default;
  ~SharedBlock();
  SharedBlock(SharedBlock&& other) noexcept;
  SharedBlock& operator=(SharedBlock&& other) noexcept;
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;

  // A new empty block, sealed against shrinking and against new seals.
  static Result<SharedBlock> create(const char* name);
  // Takes over a block made by the peer; refuses one whose seals would let
  // the peer shrink it or stop `writable` use.
  static Result<SharedBlock> adopt(int fd, bool writable);

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Writer: at least `size` writable bytes, growing the block when needed.
  Result<std::uint8_t*> reserve(std::size_t size);
  // Reader: at least `size` bytes of what the writer put there.
  Result<const std::uint8_t*> view(std::size_t size);

 private:
  SharedBlock(int fd, bool writable) : fd_(fd), writable_(writable) {}
  Result<void> map(std::size_t size);
  void release();

  int fd_ = -1;
  bool writable_ = false;
  void* map_ = nullptr;
  std::size_t mapped_ = 0;
};

}  // namespace platform::ipc::wire
