#include "src/commands/store.h"

#include <cstring>
#include <span>

#include "platform/codec/base64.h"
#include "src/commands/cleaned_tag.h"
#include "src/commands/data_folder.h"
#include "src/commands/display_path.h"
#include "src/commands/file_ops.h"
#include "src/commands/folder_access.h"
#include "src/commands/replace_file.h"
#include "src/commands/save_target.h"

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

fs::path temporary_of(const fs::path& file) {
  fs::path part = file;
  return part.replace_filename(files::temporary_name(file.filename()));
}

// The side copy replaces its name only once it is complete: a copy that
// fails (a full disk) leaves an earlier side copy of that name as it was,
// and no temporary behind.
platform::Result<void> copy_aside(const fs::path& database, const std::string& side_name) {
  auto source = files::open_regular(database);
  if (!source) return error(std::move(source.error()));
  auto folder = files::open_folder_at(database.parent_path());
  if (!folder) return error(std::move(folder.error()));
  files::warn_once_if_shared(*folder);
  const files::Replacement replacement{side_name, source->permissions, false};
  auto replaced = files::replace_file(*folder, replacement,
                                      [&](int fd) { return files::copy_contents(source->fd.get(), fd); });
  if (!replaced) return error(std::move(replaced.error().text));
  return {};
}

}  // namespace

CommandReply db_load(platform::App& app, const ReplyRoom& room) {
  auto file = db_path(app);
  if (!file) return error(std::move(file.error()));
  if (!files::size_of(*file)) return std::string("null");

  // The JSON string is made where the reply is sent from: the bytes are read
  // in after the opening quote and encoded over themselves. Base64 needs no
  // escaping, so the reply is the text between two quotes.
  platform::ipc::ReplyText reply;
  auto reserve = [&](std::size_t size) -> std::span<std::uint8_t> {
    const std::size_t length = platform::base64::encoded_size(size) + 2;
    reply = room ? room(length) : platform::ipc::ReplyText(std::string(length, '\0'));
    return {reinterpret_cast<std::uint8_t*>(reply.data().data()) + 1, size};
  };
  auto bytes = files::read_whole_into(*file, reserve);
  if (!bytes) return error("не прочитать " + display_path(*file) + ": " + bytes.error());
  if (!looks_like_database(*bytes)) return error("файл " + display_path(*file) + " не похож на базу Zelkor");

  std::span<char> text = reply.data();
  platform::base64::encode_in_place(text.subspan(1), bytes->size());
  text.front() = '"';
  text.back() = '"';
  return reply;
}

CommandReply db_save(platform::App& app, const std::string& data) {
  std::string copy(data);
  return db_save(app, std::span<char>(copy.data(), copy.size()));
}

CommandReply db_save(platform::App& app, std::span<char> data) {
  // Both checks come before anything on disk is touched.
  auto bytes = platform::base64::decode_in_place(data);
  if (!bytes) return error("не разобрать данные: " + bytes.error());
  if (!looks_like_database(*bytes)) return error("это не файл базы, запись отменена");

  auto file = db_path(app);
  if (!file) return error(std::move(file.error()));
  auto target = save_target(*file);
  if (!target) return error("не записать " + display_path(temporary_of(*file)) + ": " + target.error());

  // A failed save leaves its temporary, to be looked at; the next save
  // removes it first.
  const files::Replacement replacement{target->name, std::nullopt, true};
  auto replaced = files::replace_file(target->folder, replacement,
                                      [&](int fd) { return files::write_all(fd, *bytes); });
  if (!replaced) {
    if (replaced.error().step == files::ReplaceFailure::Step::rename)
      return error("не переименовать в " + display_path(target->path()) + ": " + replaced.error().text);
    return error("не записать " + display_path(temporary_of(target->path())) + ": " + replaced.error().text);
  }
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

  const std::string side_name = "zelkor-" + cleaned_tag(tag) + ".db";
  if (auto copied = copy_aside(*file, side_name); !copied) return error("не скопировать: " + copied.error());
  fs::path side = *file;
  side.replace_filename(side_name);
  return json_string(display_path(side));
}

CommandReply open_folder(platform::App& app) {
  if (auto opened = open_data_folder(app); !opened) return error(std::move(opened.error()));
  return std::string("null");
}

}  // namespace zelkor
