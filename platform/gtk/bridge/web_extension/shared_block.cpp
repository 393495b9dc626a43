/*
 * Creates, adopts, maps and grows a memfd shared by both ends of the page bridge. A writer calls
 * reserve. When a payload passes its mapping, reserve grows the file geometrically with ftruncate,
 * maps the whole file anew, and pre-faults only the pages the payload reaches. A reader calls view
 * or view_writable. These map again only when a payload passes what is mapped, and only as far as
 * the payload's page-rounded length. Each new mapping replaces the shared Mapping, whose munmap
 * waits for the last lease of it. trim punches out the pages past the largest payload since the
 * last trim and starts a new period.
 */
#include "platform/gtk/bridge/web_extension/shared_block.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/gtk/bridge/web_extension/protocol.h"

namespace platform::ipc::wire {

namespace {

// Capacities grow in steps of this grain, so the file length is always a whole number of megabytes
// once reserve has grown it.
constexpr std::size_t kGrain = std::size_t{1} << 20;

// Must be called right after the failing system call, while errno still holds that call's error.
std::string failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::size_t page_size() {
  // Read once, on first use, and reused for every rounding below.
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// For example, round_up(5000, 4096) is 8192, while a size already on the grain, such as 8192,
// stays as it is.
std::size_t round_up(std::size_t size, std::size_t grain) { return (size + grain - 1) / grain * grain; }

// Geometric growth: at least double, with an eighth more than asked, so
// payloads that creep up from call to call do not grow the block each time.
std::size_t grown_capacity(std::size_t current, std::size_t size) {
  // For example, with current 1 MiB and size 3 MiB: max(3.375 MiB, 2 MiB) rounds up to 4 MiB. With
  // an empty file, a 100-byte payload gives max(112, 0), which rounds up to 1 MiB.
  return round_up(std::max(size + size / 8, current * 2), kGrain);
}

// The file's real length, which the peer may have grown since this end last mapped it.
Result<std::size_t> file_size(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return error(failed("fstat"));
  return static_cast<std::size_t>(info.st_size);
}

}  // namespace

// Whichever owner drops the last reference unmaps: the block itself or a lease handed out by
// lease().
struct SharedBlock::Mapping {
  void* address = nullptr;
  std::size_t length = 0;
  ~Mapping() {
    if (address) munmap(address, length);
  }
};

SharedBlock::~SharedBlock() { release(); }

// The moved-from block keeps no descriptor, mapping or counters, so its destructor closes and
// unmaps nothing.
SharedBlock::SharedBlock(SharedBlock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      writable_(other.writable_),
      mapping_(std::move(other.mapping_)),
      mapped_(std::exchange(other.mapped_, 0)),
      populated_(std::exchange(other.populated_, 0)),
      largest_(std::exchange(other.largest_, 0)) {}

SharedBlock& SharedBlock::operator=(SharedBlock&& other) noexcept {
  if (this != &other) {
    // This block's own descriptor is closed first; a lease still held on its old mapping keeps
    // that memory mapped.
    release();
    fd_ = std::exchange(other.fd_, -1);
    writable_ = other.writable_;
    mapping_ = std::move(other.mapping_);
    mapped_ = std::exchange(other.mapped_, 0);
    populated_ = std::exchange(other.populated_, 0);
    largest_ = std::exchange(other.largest_, 0);
  }
  return *this;
}

// Resetting mapping_ unmaps only when no lease still holds it; with fd_ at -1, valid() is false,
// and reserve and view refuse from then on.
void SharedBlock::release() {
  mapping_.reset();
  if (fd_ >= 0) close(fd_);
  mapped_ = populated_ = largest_ = 0;
  fd_ = -1;
}

Result<SharedBlock> SharedBlock::create(const char* name) {
  // MFD_ALLOW_SEALING is what lets F_ADD_SEALS below succeed; MFD_CLOEXEC keeps the descriptor out
  // of programs this process executes.
  int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return error(failed("memfd_create"));
  // Wrapped before sealing, so a failed seal closes the descriptor through the block's destructor.
  SharedBlock block(fd, true);
  // F_SEAL_SEAL stops either end from adding seals later, so neither can seal against growing or
  // writing afterwards.
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) != 0) return error(failed("sealing the block"));
  return block;
}

Result<SharedBlock> SharedBlock::adopt(int fd, bool writable) {
  // Ownership is taken first, so on every refusal below the descriptor is closed with the block.
  SharedBlock block(fd, writable);
  int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0) return error(failed("reading the block's seals"));
  // Both seals are required: without F_SEAL_SHRINK the peer could cut pages from under this
  // mapping, and without F_SEAL_SEAL it could still add seals later.
  if (!(seals & F_SEAL_SHRINK) || !(seals & F_SEAL_SEAL))
    return error("the block is not sealed against shrinking");
  // A writable adopter must be able to grow and write the block, so any seal that would stop
  // either is refused up front.
  if (writable && (seals & (F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_FUTURE_WRITE)))
    return error("the block is sealed against writing");
  return block;
}

// A new mapping; the old one stays while something lent from it lives.
// `populate` maps every page at once, which for pages the writer has filled
// only sets up the page tables.
Result<void> SharedBlock::map(std::size_t size, bool populate) {
  int protection = writable_ ? PROT_READ | PROT_WRITE : PROT_READ;
  // The whole length from offset 0, MAP_SHARED, so that each end's writes show in the other's
  // mapping of the same memfd.
  void* address = mmap(nullptr, size, protection, MAP_SHARED | (populate ? MAP_POPULATE : 0), fd_, 0);
  if (address == MAP_FAILED) return error(failed("mapping the block"));
  auto mapping = std::make_shared<Mapping>();
  mapping->address = address;
  mapping->length = size;
  // The old Mapping loses this block's reference here and is unmapped once no lease holds it.
  mapping_ = std::move(mapping);
  mapped_ = size;
  return {};
}

Result<std::uint8_t*> SharedBlock::reserve(std::size_t size) {
  if (!valid() || !writable_) return error("the block is not writable");
  if (size > kMaxPayload) return error("the payload is larger than the bridge carries");
  // A zero-length payload still reserves one byte, so the returned pointer always lies inside a
  // live mapping.
  if (size == 0) size = 1;
  if (size > mapped_) {
    // The file may already hold `size` bytes because an earlier reserve grew it past the mapping;
    // then it is only mapped again at its full length.
    std::size_t capacity = ZELKOR_TRY(file_size(fd_));
    if (capacity < size) {
      capacity = grown_capacity(capacity, size);
      if (ftruncate(fd_, static_cast<off_t>(capacity)) != 0) return error(failed("growing the block"));
    }
    // Maps the whole capacity, slack included, without MAP_POPULATE; only the payload's pages are
    // faulted in below.
    ZELKOR_TRY(map(capacity, false));
  }
  auto* base = static_cast<std::uint8_t*>(mapping_->address);
  // New pages for this payload, in one pass; the slack stays untouched.
  if (size > populated_) {
    // For example, with 4 KiB pages, populated_ at 0 and size 10000, end is 12288, so three pages
    // are faulted in one madvise. If madvise fails, populated_ stays as it was and the pages fault
    // one by one on first write.
    const std::size_t end = std::min(round_up(size, page_size()), mapped_);
    if (madvise(base + populated_, end - populated_, MADV_POPULATE_WRITE) == 0) populated_ = end;
  }
  // largest_ sets how much trim keeps at the end of this period.
  largest_ = std::max(largest_, size);
  return base;
}

Result<std::uint8_t*> SharedBlock::map_for_reading(std::size_t size) {
  if (!valid()) return error("the block is missing");
  if (size > kMaxPayload) return error("the payload is larger than the bridge carries");
  if (size > mapped_) {
    const std::size_t current = ZELKOR_TRY(file_size(fd_));
    // Refuses a length the writer claims but the file does not hold, since touching past the
    // file's end would fault.
    if (current < size) return error("the block is shorter than its payload");
    // Only as far as the payload goes: populating the writer's slack
    // would fill it with pages.
    ZELKOR_TRY(map(std::min(round_up(size, page_size()), current), true));
  }
  largest_ = std::max(largest_, size);
  return static_cast<std::uint8_t*>(mapping_->address);
}

Result<const std::uint8_t*> SharedBlock::view(std::size_t size) {
  static const std::uint8_t nothing = 0;
  // A zero-length view of a valid block needs no mapping, so it points at a static byte instead.
  if (size == 0 && valid()) return &nothing;
  return ZELKOR_TRY(map_for_reading(size));
}

Result<std::uint8_t*> SharedBlock::view_writable(std::size_t size) {
  if (!writable_) return error("the block is not writable");
  // As in reserve, zero becomes one byte, so the caller always gets a pointer into a mapping.
  if (size == 0) size = 1;
  return map_for_reading(size);
}

std::size_t SharedBlock::trim() {
  // For example, a largest payload of 10000 bytes with 4 KiB pages keeps 12288 bytes; a 4 MiB file
  // then has its last 4182016 bytes punched out, and its length stays 4 MiB.
  std::size_t keep = round_up(largest_, page_size());
  // Reset before any early return, so a period whose trim gives nothing back still starts the next
  // one from zero.
  largest_ = 0;
  if (!valid() || !writable_) return 0;
  auto current = file_size(fd_);
  // A failed fstat, or a file no longer than what is kept, gives nothing back.
  if (!current || *current <= keep) return 0;
  if (fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(keep),
                static_cast<off_t>(*current - keep)) != 0)
    return 0;
  // Punched pages are no longer resident, so the next reserve that reaches past `keep` populates
  // them again.
  populated_ = std::min(populated_, keep);
  return *current - keep;
}

}  // namespace platform::ipc::wire
