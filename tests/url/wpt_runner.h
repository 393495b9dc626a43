// Shared pieces of the web-platform-tests runner: one reader per file format.
#pragma once

#include <cstddef>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace zelkor::test {

struct Tally {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
};

// Skip lists hold one case key per line; "#" starts a comment.
std::set<std::string> read_skip_list(const std::string& path);

// urltestdata.json format: a list of strings (comments) and case objects.
void run_url_cases(const nlohmann::json& cases, const std::set<std::string>& skips, Tally& tally);

// urlpatterntestdata.json format: a list of case objects with "pattern".
void run_urlpattern_cases(const nlohmann::json& cases, const std::set<std::string>& skips, Tally& tally);

}  // namespace zelkor::test
