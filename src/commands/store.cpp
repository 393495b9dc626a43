#include "src/commands/store.h"

#include <cstring>
#include <span>

#include "platform/codec/base64.h"
#include "src/commands/cleaned_tag.h"
#include "src/commands/data_folder.h"
#include "src/commands/display_path.h"
#include "src/commands/file_ops.h"

namespace zelkor {

namespace {

namespace fs = std::filesystem;
using platform::error;
using platform::ipc::Json;

// The SQLite header is "SQLite format 3" and a zero byte; the zero is not
// looked at, but must be there.
bool looks_like_database(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view kHeader = "SQLite format 3";
  return bytes.size() >= 16 && std::memcmp(bytes.data(), kHeader.data(), kHeader.size()) == 0;
}

std::string json_string(std::string text) { return platform::ipc::dump_compact(Json(std::move(text))); }

}  // namespace

CommandReply db_load(platform::App& app) {
  auto file = db_path(app);
  if (!file) return error(std::move(file.error()));
  if (!files::size_of(*file)) return std::string("null");

  auto bytes = files::read_whole(*file);
  if (!bytes) return error("не прочитать " + display_path(*file) + ": " + bytes.error());
  if (!looks_like_database(bytes->view())) return error("файл " + display_path(*file) + " не похож на базу Zelkor");

  // The JSON string is written in place: Base64 needs no escaping, so the
  // reply is the text between two quotes, sized exactly before it is filled.
  std::string reply(platform::base64::encoded_size(bytes->size) + 2, '"');
  platform::base64::encode_into(bytes->view(), reply.data() + 1);
  *bytes = {};
  return reply;
}

CommandReply db_save(platform::App& app, std::string_view data) {
  // Both checks come before anything on disk is touched.
  auto bytes = platform::base64::decode(data);
  if (!bytes) return error("не разобрать данные: " + bytes.error());
  if (!looks_like_database(*bytes)) return error("это не файл базы, запись отменена");

  auto file = db_path(app);
  if (!file) return error(std::move(file.error()));
  fs::path part = *file;
  part.replace_extension("db.part");

  // The new content is on the disk before its name is; a power loss then
  // leaves either the old database or the new one, never an empty file.
  if (auto written = files::write_flushed(part, *bytes); !written)
    return error("не записать " + display_path(part) + ": " + written.error());
  if (auto renamed = files::rename(part, *file); !renamed)
    return error("не переименовать в " + display_path(*file) + ": " + renamed.error());
  // Makes the rename itself durable. Its failure is not reported: the new
  // content is complete and in place under the database's name, and the
  // page's data is safe as far as this program can tell.
  (void)files::flush_folder(file->parent_path());
  return std::to_string(bytes->size());
}

CommandReply db_where(platform::App& app) {
  auto file = db_path(app);
  if (!file) return error(std::move(file.error()));
  const auto size = files::size_of(*file);
  auto folder = data_folder(app);
  if (!folder) return error(std::move(folder.error()));

  Json where = Json::object();
  where["folder"] = display_path(*folder);
  where["file"] = display_path(*file);
  where["exists"] = size.has_value();
  where["size"] = size.value_or(0);
  where["version"] = app.package_info().version.text();
  return platform::ipc::dump_compact(where);
}

CommandReply db_aside(platform::App& app, std::string_view tag) {
  auto file = db_path(app);
  if (!file) return error(std::move(file.error()));
  if (!files::size_of(*file)) return error("файла базы ещё нет");

  fs::path side = *file;
  side.replace_filename("zelkor-" + cleaned_tag(tag) + ".db");
  if (auto copied = files::copy(*file, side); !copied) return error("не скопировать: " + copied.error());
  return json_string(display_path(side));
}

CommandReply open_folder(platform::App& app) {
  if (auto opened = open_data_folder(app); !opened) return error(std::move(opened.error()));
  return std::string("null");
}

}  // namespace zelkor
