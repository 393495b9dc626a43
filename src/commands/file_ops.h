// The file-system operations of the store, each failing with the system's
// error text ("Permission denied (os error 13)"), never by throwing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>

#include "platform/core/result.h"
#include "src/commands/unique_fd.h"

namespace zelkor::files {

// The size of what stands at `path`, symbolic links followed; an error when
// there is nothing there or it cannot be looked at.
platform::Result<std::uint64_t> size_of(const std::filesystem::path& path);

// A regular file open for reading, with its size and permission bits.
struct RegularFile {
  UniqueFd fd;
  std::uint64_t size = 0;
  mode_t permissions = 0;
};

// Opens `path` (links followed) for reading without ever blocking: a named
// pipe, a device or a socket is refused with a reason, never read.
platform::Result<RegularFile> open_regular(const std::filesystem::path& path);

// Gives room for `size` bytes; asked again, the earlier room is gone.
using Reserve = std::function<std::span<std::uint8_t>(std::size_t size)>;

// Reads a whole regular file (as open_regular opens it) into the room
// `reserve` gives for the size its metadata tells. Should the file change
// size meanwhile, a room of the size read is asked for and what was read is
// moved there. Returns the bytes: all of the last room.
platform::Result<std::span<std::uint8_t>> read_whole_into(const std::filesystem::path& path, const Reserve& reserve);

platform::Result<void> write_all(int fd, std::span<const std::uint8_t> bytes);

// Copies everything from the reading position of `from` to its end.
platform::Result<void> copy_contents(int from, int to);

// Creates the folder and every missing parent, each with 0777 less the
// file-creation mask, as `mkdir -p` does; an existing folder is no failure.
platform::Result<void> make_folders(const std::filesystem::path& folder);

}  // namespace zelkor::files
