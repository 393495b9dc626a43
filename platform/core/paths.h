// The user's base folders, as the system reports them.
#pragma once

#include <filesystem>

#include "platform/core/result.h"

namespace platform {

class Paths {
 public:
  virtual ~Paths() = default;
  // The XDG documents folder (XDG_DOCUMENTS_DIR of user-dirs.dirs); an error
  // when the user has none configured.
  virtual Result<std::filesystem::path> document_dir() const = 0;
  // $HOME, else the user database's home folder.
  virtual Result<std::filesystem::path> home_dir() const = 0;
};

// Reads the environment and the files of the running user.
class SystemPaths final : public Paths {
 public:
  Result<std::filesystem::path> document_dir() const override;
  Result<std::filesystem::path> home_dir() const override;
};

}  // namespace platform
