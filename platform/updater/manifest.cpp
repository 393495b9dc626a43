/*
 * Parses the update manifest JSON into a Manifest in two modes: the offer alone (version, notes,
 * pub_date), or the offer plus the package url and signature for one platform. Both modes first
 * parse without exceptions and require a top-level object. The offer fields are read before the
 * package entry, so a bad version is reported ahead of a missing package. Field errors name the
 * key and where it was looked for.
 */
#include "platform/updater/manifest.h"

#include <nlohmann/json.hpp>

namespace platform::updater {
namespace {

using nlohmann::json;

// A string field of `object`: absent or null gives nullopt, any other type an error.
Result<std::optional<std::string>> optional_string(const json& object, const char* key, const std::string& where) {
  const auto it = object.find(key);
  // A JSON null is treated as absence, so "notes": null gives nullopt rather than an error.
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return error("\"" + std::string(key) + "\"" + where + " is not a string");
  return std::optional<std::string>(it->get_ref<const std::string&>());
}

Result<std::string> required_string(const json& object, const char* key, const std::string& where) {
  auto value = ZELKOR_TRY(optional_string(object, key, where));
  if (!value) return error("\"" + std::string(key) + "\"" + where + " is missing");
  // Unlike optional fields, a required one must be non-empty: "url": "" is rejected.
  if (value->empty()) return error("\"" + std::string(key) + "\"" + where + " is empty");
  return std::move(*value);
}

// The object that carries "url" and "signature" for this system.
Result<const json*> package_entry(const json& doc, std::string_view platform) {
  const auto platforms = doc.find("platforms");
  // With no "platforms" key, the top-level object itself is the entry.
  if (platforms == doc.end() || platforms->is_null()) return &doc;
  if (!platforms->is_object()) return error("\"platforms\" in the update manifest is not an object");
  // An empty platform key never matches, so an unsupported architecture can only use a top-level
  // url.
  const auto entry = platform.empty() ? platforms->end() : platforms->find(std::string(platform));
  if (entry == platforms->end()) {
    // A top-level "url" is the fallback when this platform has no entry; only its presence is
    // checked here, and its value is checked later by required_string.
    if (doc.contains("url")) return &doc;
    return error("the update manifest offers no package for " +
                 (platform.empty() ? std::string("this system") : std::string(platform)));
  }
  if (!entry->is_object()) {
    return error("\"platforms\".\"" + std::string(platform) + "\" in the update manifest is not an object");
  }
  return &*entry;
}

}  // namespace

std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "";
#endif
}

namespace {

Result<nlohmann::json> parse_document(std::string_view json_text) {
  // The non-throwing parse: a malformed document comes back discarded.
  json doc = json::parse(json_text.begin(), json_text.end(), nullptr, false);
  if (doc.is_discarded()) return error("the update manifest is not valid JSON");
  if (!doc.is_object()) return error("the update manifest is not a JSON object");
  return doc;
}

const std::string kTop = " in the update manifest";

Result<Manifest> read_offer(const json& doc) {
  Manifest m;
  m.version = ZELKOR_TRY(required_string(doc, "version", kTop));
  m.notes = ZELKOR_TRY(optional_string(doc, "notes", kTop));
  m.pub_date = ZELKOR_TRY(optional_string(doc, "pub_date", kTop));
  return m;
}

}  // namespace

Result<Manifest> parse_manifest_offer(std::string_view json_text) {
  const json doc = ZELKOR_TRY(parse_document(json_text));
  return read_offer(doc);
}

Result<Manifest> parse_manifest(std::string_view json_text, std::string_view platform) {
  const json doc = ZELKOR_TRY(parse_document(json_text));
  Manifest m = ZELKOR_TRY(read_offer(doc));
  const auto entry = ZELKOR_TRY(package_entry(doc, platform));
  // Comparing addresses tells whether the fields came from the top level, so errors name the right
  // place.
  const std::string where =
      entry == &doc ? kTop : " under \"platforms\".\"" + std::string(platform) + "\" in the update manifest";
  m.url = ZELKOR_TRY(required_string(*entry, "url", where));
  m.signature = ZELKOR_TRY(required_string(*entry, "signature", where));
  return m;
}

}  // namespace platform::updater
