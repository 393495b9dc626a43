// Folders the store writes into: opened once, so that every check, lock,
// write and rename of one command acts on the same folder, and judged by
// who besides this user can change what they hold.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/core/result.h"
#include "src/commands/unique_fd.h"

namespace zelkor::files {

struct Folder {
  UniqueFd fd;
  std::filesystem::path path;  // as it was opened, for messages
};

// Opens the folder for the *at() calls; one that may be entered but not
// read is opened as a bare path (it then cannot be locked or flushed).
platform::Result<Folder> open_folder_at(const std::filesystem::path& path);

// Whether a user other than this process's can add, remove or rename what
// the folder holds: it belongs to someone else, or others may write to it.
// A group-writable folder counts as shared unless its group is the user's
// private group (Debian gives every user one: same name, no other member).
bool others_can_change(const struct stat& folder);

// One line on stderr, the first time in this run that the data folder
// turns out to be changeable by others.
void warn_once_if_shared(const Folder& data_folder);

}  // namespace zelkor::files
