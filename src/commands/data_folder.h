// Where the notes database lives. Nothing is cached: every call reads
// ZELKOR_DIR and asks the platform's path service anew.
#pragma once

#include <filesystem>

#include "platform/core/app.h"
#include "platform/core/result.h"

namespace zelkor {

// ZELKOR_DIR when it is valid UTF-8 and not blank (taken exactly as set,
// blanks and a relative form kept); else "Zelkor" in the documents folder;
// else "Zelkor" in the home folder; else "не нашёл домашнюю папку: {}".
// Creates nothing.
platform::Result<std::filesystem::path> data_folder(platform::App& app);

// zelkor.db in the data folder, after creating the folder and its parents
// ("не создать папку {}: {}" when that fails).
platform::Result<std::filesystem::path> db_path(platform::App& app);

// Creates the folder if it can (a failure is not reported) and starts
// xdg-open on it without waiting; an error is the data folder's message or
// the system's text alone when xdg-open cannot be started.
platform::Result<void> open_data_folder(platform::App& app);

}  // namespace zelkor
