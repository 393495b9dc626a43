// The path module: path arithmetic on text, and the two base folders.
#include <filesystem>

#include "platform/ipc/platform_commands.h"

namespace platform::ipc {

namespace {

namespace fs = std::filesystem;

// A missing or non-string "path" argument gives an empty path, because string_arg returns "" in
// both cases.
fs::path path_arg(const Invoke& call) { return fs::path(string_arg(call, "path")); }

// Keeps only the string elements of "paths", in their order. Non-strings are skipped, and a
// missing or non-array "paths" gives no parts.
std::vector<fs::path> parts_arg(const Invoke& call) {
  const Json& args = call.args.json();
  std::vector<fs::path> parts;
  if (args.is_object() && args.contains("paths") && args["paths"].is_array())
    for (const Json& part : args["paths"])
      if (part.is_string()) parts.emplace_back(part.get<std::string>());
  return parts;
}

Json joined(fs::path base, const Invoke& call) {
  // With operator/=, an absolute part replaces everything before it. For example, base "/a" with
  // parts ["b", "../c"] builds "/a/b/../c", which normalizes to "/a/c". Normalization is purely
  // textual, so the filesystem is never read.
  for (auto& part : parts_arg(call)) base /= part;
  return Json(base.lexically_normal().string());
}

}  // namespace

Result<void> add_path_commands(Router& router, const Paths& paths) {
  return add_queries(
      router, "base:path",
      {
          {"basename", [](const Invoke& call) -> Result<Json> { return Json(path_arg(call).filename().string()); }},
          {"dirname", [](const Invoke& call) -> Result<Json> { return Json(path_arg(call).parent_path().string()); }},
          {"extname",
           [](const Invoke& call) -> Result<Json> {
             std::string extension = path_arg(call).extension().string();
             // extension() keeps the leading dot, so "x.tar.gz" gives ".gz" and the answer is
             // "gz". A name with no extension gives "" before substr could run.
             return Json(extension.empty() ? "" : extension.substr(1));
           }},
          {"is_absolute", [](const Invoke& call) -> Result<Json> { return Json(path_arg(call).is_absolute()); }},
          {"normalize",
           [](const Invoke& call) -> Result<Json> { return Json(path_arg(call).lexically_normal().string()); }},
          {"join", [](const Invoke& call) -> Result<Json> { return joined({}, call); }},
          {"resolve", [](const Invoke& call) -> Result<Json> { return joined(fs::current_path(), call); }},
          {"resolve_directory",
           [&paths](const Invoke& call) -> Result<Json> {
             std::string which = string_arg(call, "directory");
             // Only these two exact names are accepted. A missing "directory" argument is "" and
             // is refused here.
             if (which != "Document" && which != "Home") return error("unknown base folder: " + which);
             auto base = ZELKOR_TRY(which == "Document" ? paths.document_dir() : paths.home_dir());
             // An absolute "path" replaces the base folder, because operator/ keeps only the
             // right-hand side then.
             return Json((base / path_arg(call)).lexically_normal().string());
           }},
      });
}

}  // namespace platform::ipc
