#include "src/commands/data_folder.h"

#include <unicode/uchar.h>

#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/core/process.h"
#include "platform/text/utf8.h"
#include "src/commands/display_path.h"
#include "src/commands/file_ops.h"

namespace zelkor {

namespace {

// Blank: nothing but Unicode White_Space characters, or nothing at all.
bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const platform::text::Step step = platform::text::next(text, i);
    if (!u_hasBinaryProperty(static_cast<UChar32>(step.code_point), UCHAR_WHITE_SPACE)) return false;
    i += step.length;
  }
  return true;
}

// ZELKOR_DIR counts only when set to valid text that is not blank.
std::optional<std::filesystem::path> folder_from_environment() {
  const char* value = std::getenv("ZELKOR_DIR");
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  if (!platform::text::is_valid(text) || is_blank(text)) return std::nullopt;
  return std::filesystem::path(std::string(text));
}

}  // namespace

platform::Result<std::filesystem::path> data_folder(platform::App& app) {
  if (auto folder = folder_from_environment()) return *folder;
  // The documents folder's error is of no interest once the home folder is
  // asked; only the home folder's reaches the message.
  if (auto documents = app.paths().document_dir()) return *documents / "Zelkor";
  auto home = app.paths().home_dir();
  if (!home) return platform::error("не нашёл домашнюю папку: " + home.error());
  return *home / "Zelkor";
}

platform::Result<std::filesystem::path> db_path(platform::App& app) {
  auto folder = data_folder(app);
  if (!folder) return platform::error(std::move(folder.error()));
  if (auto made = files::make_folders(*folder); !made)
    return platform::error("не создать папку " + display_path(*folder) + ": " + made.error());
  return *folder / "zelkor.db";
}

platform::Result<void> open_data_folder(platform::App& app) {
  auto folder = data_folder(app);
  if (!folder) return platform::error(std::move(folder.error()));
  // The file manager may still show something useful (or say why not).
  (void)files::make_folders(*folder);
  return platform::start_detached("xdg-open", {folder->native()});
}

}  // namespace zelkor
