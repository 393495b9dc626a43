// install_as_user PUBKEY_BASE64 PREFIX PACKAGE SIGNATURE_BASE64 VERSION OWN_FILE...
//
// Installs a package file offered as VERSION into PREFIX through the updater,
// so that a test can run the install step as another user. Exit code 0 on
// success, 1 with the updater's error text on stderr, 2 on bad usage.
#include <fstream>
#include <iostream>
#include <iterator>

#include "platform/updater/updater.h"

int main(int argc, char** argv) {
  if (argc < 7) {
    std::cerr << "usage: install_as_user PUBKEY_BASE64 PREFIX PACKAGE SIGNATURE_BASE64 VERSION OWN_FILE...\n";
    return 2;
  }
  platform::updater::UpdaterConfig config;
  config.endpoints = {"https://127.0.0.1/unused"};
  config.pubkey_base64 = argv[1];
  config.current_version = "0.0.0";
  config.install_prefix = argv[2];
  config.own_files.assign(argv + 6, argv + argc);
  platform::updater::Update update;
  update.signature = argv[4];
  update.version = argv[5];
  update.current_version = config.current_version;

  std::ifstream in(argv[3], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[3] << "\n";
    return 1;
  }
  const std::vector<std::uint8_t> package((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  const auto updater = platform::updater::make_updater(config);
  if (!updater) {
    std::cerr << updater.error() << "\n";
    return 1;
  }
  const auto installed = updater->install(update, package);
  if (!installed) {
    std::cerr << installed.error() << "\n";
    return 1;
  }
  return 0;
}
