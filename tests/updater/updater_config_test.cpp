// Making an updater: which configurations it refuses, and why.
#include <functional>

#include <gtest/gtest.h>

#include "build_settings.h"
#include "platform/updater/updater.h"

namespace zelkor::test {
namespace {

using namespace platform::updater;

// A configuration make_updater accepts; each refusal case changes one field of it, so the expected
// message belongs to that field alone. own_files are relative to install_prefix.
UpdaterConfig good_config() {
  UpdaterConfig config;
  config.endpoints = {"https://127.0.0.1/updates/latest.json"};
  config.pubkey_base64 = zelkor::build::kUpdaterPubkey;
  config.current_version = "1.3.5";
  config.install_prefix = "/usr/local";
  config.own_files = {"bin/zelkor-desktop", "lib/zelkor-desktop/zelkor-bridge.so"};
  return config;
}

TEST(MakeUpdater, AcceptsAUsableConfiguration) {
  const auto updater = make_updater(good_config());
  ASSERT_TRUE(updater) << updater.error();
  EXPECT_EQ(updater->config().current_version, "1.3.5");
}

TEST(MakeUpdater, RefusesAConfigurationItCannotUse) {
  struct Case {
    const char* name;
    std::function<void(UpdaterConfig&)> change;
    std::string message;
  };
  // The messages are compared in full, so changing a message's wording breaks these cases.
  const Case cases[] = {
      {"no endpoint", [](auto& c) { c.endpoints.clear(); }, "no update endpoint is configured"},
      {"key not Base64", [](auto& c) { c.pubkey_base64 = "not a key"; },
       "the updater's public key cannot be used: the public key is not Base64"},
      // A PEM key: "-----BEGIN PUBLIC KEY-----\nMCow\n".
      {"key of another format", [](auto& c) { c.pubkey_base64 = "LS0tLS1CRUdJTiBQVUJMSUMgS0VZLS0tLS0KTUNvdwo="; },
       "the updater's public key cannot be used: the public key is not a minisign public-key file (two lines: a comment, "
       "the key)"},
      {"current version", [](auto& c) { c.current_version = "1.3"; },
       "the current version cannot be used: \"1.3\" is not a semantic version"},
      {"relative prefix", [](auto& c) { c.install_prefix = "usr/local"; },
       "the install folder usr/local is not an absolute path"},
      {"own file outside", [](auto& c) { c.own_files.push_back("../bin/sh"); },
       "\"../bin/sh\" is not a path inside the install folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = good_config();
    c.change(config);
    const auto updater = make_updater(config);
    ASSERT_FALSE(updater);
    EXPECT_EQ(updater.error(), c.message);
  }
}

}  // namespace
}  // namespace zelkor::test
