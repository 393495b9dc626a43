// wpt_url FILE...: runs every case of web-platform-tests JSON files, telling
// urltestdata.json and urlpatterntestdata.json apart by their case objects.
// Prints one line per failing case and "N passed, N failed[, N skipped]";
// exits non-zero on any failure or on a file it cannot read.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/url/wpt_runner.h"

namespace zelkor::test {

std::set<std::string> read_skip_list(const std::string& path) {
  std::set<std::string> keys;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    keys.insert(line);
  }
  return keys;
}

}  // namespace zelkor::test

namespace {

// The upstream files hold lone UTF-16 surrogates ("\uD800") that JSON
// readers refuse; a URL sees them as U+FFFD, so the escapes become "\uFFFD".
std::string replace_lone_surrogates(const std::string& text) {
  const auto escape_at = [&](std::size_t i, unsigned& value) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      const char c = text[k];
      const int digit = (c >= '0' && c <= '9')   ? c - '0'
                        : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                 : -1;
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    return true;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    if (!escape_at(i, value)) {  // another escape: copy it whole
      out += text[i];
      out += text[++i];
      continue;
    }
    unsigned low = 0;
    if (value >= 0xD800 && value <= 0xDBFF && escape_at(i + 6, low) && low >= 0xDC00 && low <= 0xDFFF) {
      out.append(text, i, 12);  // a proper pair
      i += 11;
    } else if (value >= 0xD800 && value <= 0xDFFF) {
      out += "\\uFFFD";
      i += 5;
    } else {
      out.append(text, i, 6);
      i += 5;
    }
  }
  return out;
}

enum class Format { Url, UrlPattern, Unknown };

Format format_of(const nlohmann::json& cases) {
  if (!cases.is_array()) return Format::Unknown;
  for (const auto& item : cases) {
    if (!item.is_object()) continue;
    if (item.contains("pattern")) return Format::UrlPattern;
    if (item.contains("input")) return Format::Url;
  }
  return Format::Unknown;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string skip_dir = ZELKOR_WPT_SKIP_DIR;
  const auto url_skips = zelkor::test::read_skip_list(skip_dir + "/skip_url.txt");
  const auto pattern_skips = zelkor::test::read_skip_list(skip_dir + "/skip_urlpattern.txt");
  zelkor::test::Tally tally;
  bool file_error = argc < 2;
  if (argc < 2) std::cerr << "usage: wpt_url FILE...\n";
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
      std::cout << path << ": cannot read\n";
      file_error = true;
      continue;
    }
    const auto cases = nlohmann::json::parse(replace_lone_surrogates(text.str()), nullptr, false);
    if (cases.is_discarded()) {
      std::cout << path << ": not valid JSON\n";
      file_error = true;
      continue;
    }
    switch (format_of(cases)) {
      case Format::Url: zelkor::test::run_url_cases(cases, url_skips, tally); break;
      case Format::UrlPattern: zelkor::test::run_urlpattern_cases(cases, pattern_skips, tally); break;
      case Format::Unknown:
        std::cout << path << ": not a urltestdata or urlpatterntestdata file\n";
        file_error = true;
        break;
    }
  }
  std::cout << tally.passed << " passed, " << tally.failed << " failed";
  if (tally.skipped > 0) std::cout << ", " << tally.skipped << " skipped";
  std::cout << "\n";
  return tally.failed > 0 || file_error ? 1 : 0;
}
