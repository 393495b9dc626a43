// install_until_killed PREFIX PACKAGE KILL_AT OWN_FILE...
//
// Installs a package file into PREFIX with the updater's install step and
// kills itself with SIGKILL just before step KILL_AT (counted from 1), so a
// test can interrupt a real install at an exact point. With KILL_AT 0 it
// installs to the end, printing each step's phase on its own line. Exit
// code 0 on success, 1 with the updater's error text on stderr, 2 on bad usage.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

#include "platform/updater/package_install.h"
#include "platform/updater/package_read.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: install_until_killed PREFIX PACKAGE KILL_AT OWN_FILE...\n";
    return 2;
  }
  const std::vector<std::string> own_files(argv + 4, argv + argc);
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<std::uint8_t> package((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto members = platform::updater::read_package(package, own_files);
  if (!members) {
    std::cerr << members.error() << "\n";
    return 1;
  }
  const long kill_at = std::strtol(argv[3], nullptr, 10);
  long step = 0;
  const auto installed = platform::updater::install_members(argv[1], own_files, *members, [&](std::string_view phase) {
    if (++step == kill_at) ::kill(::getpid(), SIGKILL);
    if (kill_at == 0) std::cout << phase << "\n";
  });
  if (!installed) {
    std::cerr << installed.error() << "\n";
    return 1;
  }
  return 0;
}
