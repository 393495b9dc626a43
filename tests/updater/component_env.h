// What the updater's component tests share: one HTTPS server on 127.0.0.1
// serving a temporary folder, its certificate, two minisign key pairs, and
// helpers to publish a release and to lay out an installed program.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/updater/updater.h"
#include "tests/updater/support.h"
#include "tests/updater/tar_builder.h"

namespace zelkor::test {

struct Shared {
  TempFolder root;
  fs::path www;   // what the server serves
  fs::path cert;  // the server's certificate, also the test CA
  MinisignKeys release_keys;  // the keys the updater trusts
  MinisignKeys other_keys;
  std::optional<HttpsServer> server;
};
Shared& shared();

// The files of the "installed" program, relative to its prefix.
inline const std::vector<std::string> kOwnFiles = {"bin/zelkor-desktop", "lib/zelkor-desktop/zelkor-bridge.so"};
inline constexpr const char* kOldProgram = "old program 1.3.5\n";
inline constexpr const char* kOldBridge = "old bridge 1.3.5\n";

// A temporary prefix holding the old program (mode 0750) and bridge (0644).
struct Installed {
  Installed();
  TempFolder dir;
  fs::path prefix;
};

struct Release {
  std::string version = "1.4.0";
  std::optional<std::string> notes = "Faster sync";
  std::vector<TarMember> members = {file("bin/zelkor-desktop", "new program 1.4.0\n", 0755),
                                    file("lib/zelkor-desktop/zelkor-bridge.so", "new bridge 1.4.0\n", 0644)};
  bool legacy = false;         // minisign -l
  bool in_platforms = true;    // "url"/"signature" under "platforms", else at the top level
  const MinisignKeys* keys = nullptr;  // default: the trusted release keys
  std::optional<std::string> trusted_comment;  // default: "zelkor-desktop " + version
  std::function<void(std::string& package)> after_signing;      // change the package once signed
  std::function<std::string(const std::string& minisig)> field;  // the "signature" field; default Base64
};

struct Published {
  std::string manifest_url;
  std::string package_url;
  std::string package;  // the bytes served
};
// Writes the package, its signature and latest.json under a fresh folder of the server.
Published publish(const Release& release);

// A fresh folder of the server, named after the running test.
fs::path fresh_folder(std::string& url_path);

platform::updater::UpdaterConfig config_for(std::vector<std::string> endpoints, const fs::path& prefix = {});

}  // namespace zelkor::test
