// Build step: writes the granted command keys of the program's grant as a
// header, `generate_granted_keys <output.h>`.
#include <cstdio>
#include <fstream>

#include "src/config/grant/grant.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: generate_granted_keys <output.h>\n");
    return 2;
  }
  auto keys = zelkor::config::expand_grant();
  if (!keys) {
    std::fprintf(stderr, "generate_granted_keys: %s\n", keys.error().c_str());
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << "// Generated at build time from the program's grant; edit src/config/grant/grant.cpp.\n"
         "#pragma once\n\n#include <string_view>\n\nnamespace zelkor::config {\n\n"
         "// Every command key the grant admits, sorted bytewise.\n"
         "inline constexpr std::string_view kGrantedKeys[] = {\n";
  // Keys are identifiers, colons and bars: nothing to escape.
  for (const auto& key : *keys) out << "    \"" << key << "\",\n";
  out << "};\n\n}  // namespace zelkor::config\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "generate_granted_keys: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
