// The file-system operations of the store, each failing with the system's
// error text ("Permission denied (os error 13)"), never by throwing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "platform/core/result.h"

namespace zelkor::files {

// A whole file's bytes, in a buffer that is not cleared before it is read into.
struct Bytes {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
  std::span<const std::uint8_t> view() const { return {data.get(), size}; }
};

// The size of what stands at `path`, symbolic links followed; an error when
// there is nothing there or it cannot be looked at.
platform::Result<std::uint64_t> size_of(const std::filesystem::path& path);

platform::Result<Bytes> read_whole(const std::filesystem::path& path);

// Creates (or empties) the file, writes every byte from the start and
// flushes the file to the disk before closing it.
platform::Result<void> write_flushed(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Replaces `to` in one step.
platform::Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes a folder's entries (a rename in it, say) to the disk.
platform::Result<void> flush_folder(const std::filesystem::path& folder);

// Creates the folder and every missing parent, each with 0777 less the
// file-creation mask, as `mkdir -p` does; an existing folder is no failure.
platform::Result<void> make_folders(const std::filesystem::path& folder);

// Copies the contents and the permission bits of a regular file, replacing
// the file at `to`.
platform::Result<void> copy(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace zelkor::files
