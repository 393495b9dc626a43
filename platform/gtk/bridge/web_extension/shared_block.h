// One memfd shared by the two ends of the page bridge and mapped in both.
//
// The block is sealed against shrinking as soon as it is made, so a mapping
// can never lose pages under its owner (no SIGBUS, whatever the peer does);
// its size only grows, geometrically. Both ends keep it mapped for the life
// of the page and reuse it for every payload: pages once touched stay
// resident, and first touching fresh memory, not copying, is what makes a
// big payload slow. The writer populates what it is about to write in one
// pass in the kernel rather than a fault per page. What lies beyond the
// largest payload of a while can be given back (a hole punched in the
// memfd, which reads as zeros afterwards and is filled again on demand).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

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
  // Reader: at least `size` bytes of what the writer put there; writable
  // too when the block was adopted writable.
  Result<const std::uint8_t*> view(std::size_t size);
  Result<std::uint8_t*> view_writable(std::size_t size);

  // Keeps the current mapping alive (for memory lent out of it) after the
  // block maps itself anew or goes.
  std::shared_ptr<void> lease() const { return mapping_; }

  // Gives back the pages past the largest payload since the last trim,
  // and starts the next period. Returns the length of the range given
  // back (pages in it that were holes already count too).
  std::size_t trim();

 private:
  struct Mapping;
  SharedBlock(int fd, bool writable) : fd_(fd), writable_(writable) {}
  Result<void> map(std::size_t size, bool populate);
  Result<std::uint8_t*> map_for_reading(std::size_t size);
  void release();

  int fd_ = -1;
  bool writable_ = false;
  std::shared_ptr<Mapping> mapping_;
  std::size_t mapped_ = 0;
  std::size_t populated_ = 0;  // writer: [0, populated_) is resident
  std::size_t largest_ = 0;    // the largest payload since the last trim
};

}  // namespace platform::ipc::wire
