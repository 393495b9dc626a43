/*
 * Builds the state the updater component tests share and provides helpers to lay out an installed
 * program, give each test its own served folder, publish signed releases and build updater
 * configurations. A gtest global environment creates the Shared state before any test and destroys
 * it after all of them. shared() reaches that state through a file-level pointer, so the helpers
 * may only run while tests do. publish goes through fresh_folder, make_tar, sign and write_file,
 * then writes a latest.json shaped by the Release's options. config_for points an updater at such
 * a release with the trusted release key and the server's certificate as CA.
 */
#include "tests/updater/component_env.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/updater/manifest.h"

namespace zelkor::test {
namespace {

// SetUp sets this pointer and TearDown clears it. shared() requires it to be set.
Shared* current = nullptr;

class SharedEnvironment : public ::testing::Environment {
 public:
  // The order matters here. cert.pem and key.pem are made in root before the server is built from
  // them, and both key pairs exist before any test signs.
  void SetUp() override {
    // The server is on 127.0.0.1: no proxy may stand in between.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
    shared_ = std::make_unique<Shared>();
    Shared& s = *shared_;
    s.www = s.root.path() / "www";
    fs::create_directories(s.www);
    make_certificate(s.root.path());
    s.cert = s.root.path() / "cert.pem";
    s.release_keys = make_keys(s.root.path(), "release");
    s.other_keys = make_keys(s.root.path(), "other");
    // The server is held in an optional so that it can be built only once its certificate and key
    // files exist.
    s.server.emplace(s.www, s.cert, s.root.path() / "key.pem");
    current = &s;
  }
  void TearDown() override {
    // The pointer is cleared before the state it points to is destroyed.
    current = nullptr;
    shared_.reset();
  }

 private:
  std::unique_ptr<Shared> shared_;
};

// Registration happens during static initialisation, before main runs the tests, and gtest takes
// ownership of the environment.
[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new SharedEnvironment);

}  // namespace

Shared& shared() { return *current; }

Installed::Installed() : prefix(dir.path() / "prefix") {
  write_file(prefix / "bin/zelkor-desktop", kOldProgram, 0750);
  write_file(prefix / "lib/zelkor-desktop/zelkor-bridge.so", kOldBridge, 0644);
}

// The static count keeps names unique across calls within one test, e.g.
// "/Check.OffersANewerVersion.3". A '/' in a test name would otherwise nest folders.
fs::path fresh_folder(std::string& url_path) {
  static int count = 0;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(++count);
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  url_path = "/" + name;
  const fs::path folder = shared().www / name;
  fs::create_directories(folder);
  return folder;
}

Published publish(const Release& release) {
  std::string path;
  const fs::path folder = fresh_folder(path);
  const fs::path package_file = folder / "zelkor-desktop.tar.gz";
  const auto bytes = make_tar(release.members);
  std::string package(bytes.begin(), bytes.end());
  write_file(package_file, package);
  const MinisignKeys& keys = release.keys != nullptr ? *release.keys : shared().release_keys;
  // Signing happens before after_signing runs, so a hook can make the served bytes differ from the
  // signed ones. The signature file is then embedded in the manifest as Base64, or as whatever
  // field returns.
  const std::string minisig = sign(keys, package_file, release.trusted_comment.value_or("zelkor-desktop " + release.version), release.legacy);
  if (release.after_signing) {
    release.after_signing(package);
    write_file(package_file, package);
  }

  Published out;
  out.package = package;
  out.package_url = shared().server->url(path + "/zelkor-desktop.tar.gz");
  out.manifest_url = shared().server->url(path + "/latest.json");
  nlohmann::ordered_json doc;
  doc["version"] = release.version;
  if (release.notes) doc["notes"] = *release.notes;
  doc["pub_date"] = "2025-06-01T12:00:00Z";
  nlohmann::ordered_json entry;
  entry["url"] = out.package_url;
  entry["signature"] = release.field ? release.field(minisig) : base64(minisig);
  // With in_platforms, url and signature sit under "platforms", keyed by this build's platform.
  // Otherwise update merges them into the top level beside version.
  if (release.in_platforms) {
    doc["platforms"][std::string(platform::updater::platform_key())] = entry;
  } else {
    doc.update(entry);
  }
  write_file(folder / "latest.json", doc.dump(2));
  return out;
}

// "1.3.5" matches the tag in kOldProgram and kOldBridge. The prefix is empty unless a test gives
// one.
platform::updater::UpdaterConfig config_for(std::vector<std::string> endpoints, const fs::path& prefix) {
  platform::updater::UpdaterConfig config;
  config.endpoints = std::move(endpoints);
  config.pubkey_base64 = shared().release_keys.public_key_base64();
  config.current_version = "1.3.5";
  config.install_prefix = prefix;
  config.own_files = kOwnFiles;
  config.test_ca_file = shared().cert.string();
  return config;
}

}  // namespace zelkor::test
