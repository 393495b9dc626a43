// Replacing one file of a folder in one step: the new content goes to a
// temporary beside it (the file's name and ".part"), is flushed to the disk
// and is renamed over the file, all under the folder's lock. A reader finds
// the old file or the new one whole, never a mix.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "platform/core/result.h"
#include "src/commands/folder_access.h"

namespace zelkor::files {

std::string temporary_name(const std::string& name);

struct Replacement {
  std::string name;
  // The new file's permission bits. None: those of the regular file being
  // replaced, or 0666 less the file-creation mask for a new one.
  std::optional<mode_t> permissions;
  // Whether a failure leaves the temporary for a look at what was written.
  bool keep_temporary_on_failure = false;
};

struct ReplaceFailure {
  enum class Step { write, rename } step;
  std::string text;
};

// `fill` writes the content to the temporary's descriptor.
tl::expected<void, ReplaceFailure> replace_file(const Folder& folder, const Replacement& replacement,
                                                 const std::function<platform::Result<void>(int fd)>& fill);

}  // namespace zelkor::files
