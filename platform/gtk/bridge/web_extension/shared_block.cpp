#include "platform/gtk/bridge/web_extension/shared_block.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/gtk/bridge/web_extension/protocol.h"

namespace platform::ipc::wire {

namespace {

constexpr std::size_t kGrain = std::size_t{1} << 20;

std::string failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Room for a little more than asked, so a payload that grows by a few bytes
// from call to call does not grow the block every time.
std::size_t rounded_capacity(std::size_t size) {
  std::size_t wanted = size + size / 8;
  return (wanted + kGrain - 1) / kGrain * kGrain;
}

Result<std::size_t> file_size(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return error(failed("fstat"));
  return static_cast<std::size_t>(info.st_size);
}

}  // namespace

SharedBlock::~SharedBlock() { release(); }

SharedBlock::SharedBlock(SharedBlock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      writable_(other.writable_),
      map_(std::exchange(other.map_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)) {}

SharedBlock& SharedBlock::operator=(SharedBlock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    writable_ = other.writable_;
    map_ = std::exchange(other.map_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void SharedBlock::release() {
  if (map_) munmap(map_, mapped_);
  if (fd_ >= 0) close(fd_);
  map_ = nullptr;
  mapped_ = 0;
  fd_ = -1;
}

Result<SharedBlock> SharedBlock::create(const char* name) {
  int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return error(failed("memfd_create"));
  SharedBlock block(fd, true);
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) != 0) return error(failed("sealing the block"));
  return block;
}

Result<SharedBlock> SharedBlock::adopt(int fd, bool writable) {
  SharedBlock block(fd, writable);
  int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0) return error(failed("reading the block's seals"));
  if (!(seals & F_SEAL_SHRINK) || !(seals & F_SEAL_SEAL))
    return error("the block is not sealed against shrinking");
  if (writable && (seals & (F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_FUTURE_WRITE)))
    return error("the block is sealed against writing");
  return block;
}

// A new mapping each time, populated at once: one pass over the pages in
// the kernel costs far less than a fault for each of them on first touch.
Result<void> SharedBlock::map(std::size_t size) {
  int protection = writable_ ? PROT_READ | PROT_WRITE : PROT_READ;
  void* address = mmap(nullptr, size, protection, MAP_SHARED | MAP_POPULATE, fd_, 0);
  if (address == MAP_FAILED) return error(failed("mapping the block"));
  if (map_) munmap(map_, mapped_);
  map_ = address;
  mapped_ = size;
  return {};
}

Result<std::uint8_t*> SharedBlock::reserve(std::size_t size) {
  if (!valid() || !writable_) return error("the block is not writable");
  if (size > kMaxPayload) return error("the payload is larger than the bridge carries");
  if (size == 0) size = 1;
  if (size > mapped_) {
    auto current = ZELKOR_TRY(file_size(fd_));
    std::size_t capacity = current;
    if (capacity < size) {
      capacity = rounded_capacity(size);
      if (ftruncate(fd_, static_cast<off_t>(capacity)) != 0) return error(failed("growing the block"));
    }
    ZELKOR_TRY(map(capacity));
  }
  return static_cast<std::uint8_t*>(map_);
}

Result<const std::uint8_t*> SharedBlock::view(std::size_t size) {
  if (!valid()) return error("the block is missing");
  if (size > kMaxPayload) return error("the payload is larger than the bridge carries");
  static const std::uint8_t nothing = 0;
  if (size == 0) return &nothing;
  if (size > mapped_) {
    auto current = ZELKOR_TRY(file_size(fd_));
    if (current < size) return error("the block is shorter than its payload");
    // Map all of it (the writer leaves room to grow), within reason.
    std::size_t length = current <= 2 * kMaxPayload ? current : size;
    ZELKOR_TRY(map(length));
  }
  return static_cast<const std::uint8_t*>(map_);
}

}  // namespace platform::ipc::wire
