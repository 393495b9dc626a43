#include "platform/updater/updater.h"

#include <exception>
#include <string_view>

#include "platform/updater/manifest.h"
#include "platform/updater/package_install.h"
#include "platform/updater/package_read.h"

namespace platform::updater {
namespace {

constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{512} << 20;

// Turns the endpoint's answer into the check's result.
Result<std::optional<Update>> read_answer(const FetchResponse& response, const Version& current,
                                          const std::string& current_text) {
  if (!is_success(response.status)) {
    return error("the update server answered with HTTP status " + std::to_string(response.status));
  }
  const std::string_view text(reinterpret_cast<const char*>(response.body.data()), response.body.size());
  auto manifest = ZELKOR_TRY(parse_manifest(text, platform_key()));
  const auto offered = parse_version(manifest.version);
  if (!offered) return error("\"version\" in the update manifest: " + offered.error());
  if (compare_precedence(*offered, current) <= 0) return std::optional<Update>();

  Update update;
  update.version = manifest.version.starts_with('v') ? manifest.version.substr(1) : manifest.version;
  update.notes = std::move(manifest.notes);
  update.pub_date = std::move(manifest.pub_date);
  update.url = std::move(manifest.url);
  update.signature = std::move(manifest.signature);
  update.current_version = current_text;
  return std::optional<Update>(std::move(update));
}

}  // namespace

Result<Updater> make_updater(UpdaterConfig config) {
  if (config.endpoints.empty()) return error("no update endpoint is configured");
  auto key = minisign::decode_public_key(config.pubkey_base64);
  if (!key) return error("the updater's public key cannot be used: " + key.error());
  auto current = parse_version(config.current_version);
  if (!current) return error("the current version cannot be used: " + current.error());
  if (!config.install_prefix.empty() && !config.install_prefix.is_absolute()) {
    return error("the install folder " + config.install_prefix.string() + " is not an absolute path");
  }
  for (const auto& file : config.own_files) {
    if (!normalise_member_name(file)) return error("\"" + file + "\" is not a path inside the install folder");
  }
  return Updater(std::move(config), *key, std::move(*current));
}

Result<std::optional<Update>> Updater::check() const {
  std::string failures;
  for (const auto& endpoint : config_.endpoints) {
    FetchOptions options;
    options.ca_file = config_.test_ca_file;
    options.max_bytes = kMaxManifestBytes;
    auto response = https_get(endpoint, options);
    if (response) return read_answer(*response, current_, config_.current_version);
    // No answer: the next endpoint may give one.
    if (!failures.empty()) failures += "; ";
    failures += config_.endpoints.size() > 1 ? endpoint + ": " + response.error() : response.error();
  }
  return error(failures);
}

Result<std::vector<std::uint8_t>> Updater::download(const Update& update, ChunkCallback on_chunk,
                                                    DoneCallback on_done) const {
  // A signature that cannot be read would refuse any package: fail before fetching one.
  const auto signature = minisign::decode_signature(update.signature);
  if (!signature) return error("the package signature cannot be read: " + signature.error());

  FetchOptions options;
  options.ca_file = config_.test_ca_file;
  options.max_bytes = kMaxPackageBytes;
  options.on_chunk = std::move(on_chunk);
  auto response = https_get(update.url, options);
  if (!response) return error("the package cannot be downloaded: " + response.error());
  if (!is_success(response->status)) {
    return error("the package server answered with HTTP status " + std::to_string(response->status));
  }
  if (on_done) {
    try {
      on_done();
    } catch (const std::exception& e) {
      return error(std::string("the download's completion callback failed: ") + e.what());
    } catch (...) {
      return error("the download's completion callback failed");
    }
  }

  ZELKOR_TRY(minisign::verify(key_, *signature, response->body));
  return std::move(response->body);
}

Result<void> Updater::install(const Update& /*update*/, std::span<const std::uint8_t> verified_package) const {
  auto members = ZELKOR_TRY(read_package(verified_package, config_.own_files));
  return install_members(config_.install_prefix, members);
}

Result<void> Updater::download_and_install(const Update& update, ChunkCallback on_chunk, DoneCallback on_done) const {
  auto package = ZELKOR_TRY(download(update, std::move(on_chunk), std::move(on_done)));
  return install(update, package);
}

}  // namespace platform::updater
