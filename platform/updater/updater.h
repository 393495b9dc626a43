// The application updater: checks an update manifest over HTTPS, downloads
// the offered package, verifies its minisign signature and installs it over
// the running program's files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/result.h"
#include "platform/updater/http_fetch.h"
#include "platform/updater/minisign.h"
#include "platform/updater/semver.h"

namespace platform::updater {

// A check gives up after 30 s. A package download gets 60 s plus 1 s for
// every 16 KiB of its announced length, and fails when less than 1 KiB
// arrives within 30 s. A test build may set ZELKOR_TEST_UPDATE_TIME_LIMIT_MS,
// which then replaces the check's limit, the download's base time and its
// stall window.
[[nodiscard]] TimeLimits default_manifest_limits();
[[nodiscard]] TimeLimits default_package_limits();

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // manifest addresses, tried in order
  std::string pubkey_base64;           // Base64 of a minisign public-key file
  std::string current_version;         // the running program's semantic version
  std::filesystem::path install_prefix;  // e.g. /usr/local for /usr/local/bin/zelkor-desktop
  std::vector<std::string> own_files;    // relative to the prefix, e.g. "bin/zelkor-desktop"
  // When not empty, why this program may not be updated in place (it is not
  // an installed program): every install fails with it and writes nothing.
  std::string not_installed;
  TimeLimits manifest_limits = default_manifest_limits();
  TimeLimits package_limits = default_package_limits();
  // Test builds only (ZELKOR_TEST_BUILD): a PEM file of certificates trusted
  // instead of the system's. A release build ignores it.
  std::string test_ca_file;
};

struct Update {
  std::string version;  // as offered, without a leading "v"
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // Base64 of a minisign signature file
  std::string current_version;
};

// ChunkCallback (http_fetch.h): void(std::size_t chunk, std::optional<std::uint64_t> total).
using DoneCallback = std::function<void()>;

// Every operation is const and keeps no state between calls, so one updater
// may serve several tasks at once.
class Updater {
 public:
  // The first endpoint that answers decides; nullopt when its version is not
  // newer than the current one.
  [[nodiscard]] Result<std::optional<Update>> check() const;

  // Fetches the package, calling `on_chunk` per piece received and `on_done`
  // once the transfer is complete, then verifies the signature. Bytes are
  // returned only when it verifies and its trusted comment is exactly
  // "zelkor-desktop VERSION" naming the offered version, which must be newer
  // than the running one. Either callback may be empty.
  [[nodiscard]] Result<std::vector<std::uint8_t>> download(const Update& update, ChunkCallback on_chunk,
                                                           DoneCallback on_done) const;

  // Installs a package: its signature and signed version are checked again
  // against `update` (so bytes downloaded for another offer are refused),
  // every member is checked before anything is written, then the install is
  // all or nothing (package_install.h).
  [[nodiscard]] Result<void> install(const Update& update, std::span<const std::uint8_t> verified_package) const;

  [[nodiscard]] Result<void> download_and_install(const Update& update, ChunkCallback on_chunk,
                                                  DoneCallback on_done) const;

  [[nodiscard]] const UpdaterConfig& config() const { return config_; }

 private:
  friend Result<Updater> make_updater(UpdaterConfig config);
  Updater(UpdaterConfig config, minisign::PublicKey key, Version current)
      : config_(std::move(config)), key_(key), current_(std::move(current)) {}

  UpdaterConfig config_;
  minisign::PublicKey key_;
  Version current_;
};

// Errors when there is no endpoint, the public key does not decode, the
// current version is not a semantic version or the install folder or an own
// file is not a usable path.
[[nodiscard]] Result<Updater> make_updater(UpdaterConfig config);

}  // namespace platform::updater
