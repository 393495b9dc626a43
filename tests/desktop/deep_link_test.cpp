#include "src/desktop/deep_link.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zelkor::test {
namespace {

using namespace zelkor;

// One parameter: the link fed in and the page path it must give.
struct PathCase {
  const char* link;
  const char* page_path;
};

// Lets gtest print a failing parameter as "link -> path" instead of raw bytes.
void PrintTo(const PathCase& c, std::ostream* out) { *out << c.link << " -> " << c.page_path; }

class DeepLinkPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(DeepLinkPath, MapsLinkToPagePath) {
  EXPECT_EQ(deep_link_path(GetParam().link), GetParam().page_path);
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, DeepLinkPath,
                         ::testing::Values(PathCase{"zelkor://open/p/3", "/p/3"},
                                           PathCase{"zelkor://p/3", "/p/3"},
                                           PathCase{"zelkor://new", "/new"},
                                           PathCase{"zelkor://open/new", "/new"},
                                           PathCase{"zelkor:///?view=graph", "/?view=graph"},
                                           PathCase{"zelkor://open/p/3#top", "/p/3#top"},
                                           PathCase{"zelkor://open//p/1", "/p/1"},
                                           PathCase{"zelkor://openopen/p/1", "/p/1"},
                                           PathCase{"zelkor://zelkor://p/1", "/p/1"},
                                           PathCase{"zelkor://opener", "/er"},
                                           PathCase{"zelkor://Open/p/3", "/Open/p/3"},
                                           PathCase{"zelkor://open", "/"},
                                           PathCase{"zelkor://", "/"},
                                           PathCase{"zelkor://open/", "/"},
                                           PathCase{"zelkor://../x", "/"},
                                           PathCase{"zelkor://open/a/../b", "/"},
                                           PathCase{"zelkor://open/go?to=zelkor://x", "/"}));

// Not in the worked examples: percent-escapes pass through, and the stripping
// happens in the fixed order scheme, "open", "/" (no second round).
INSTANTIATE_TEST_SUITE_P(PassThrough, DeepLinkPath,
                         ::testing::Values(PathCase{"zelkor://p/%D0%B0?q=1&r=2", "/p/%D0%B0?q=1&r=2"},
                                           PathCase{"zelkor:///open/p/1", "/open/p/1"},
                                           PathCase{"zelkor://open/zelkor://p", "/"},
                                           PathCase{"zelkor://./x", "/./x"}));

// name labels the case in SCOPED_TRACE, and link is nullopt where no argument qualifies.
struct ArgsCase {
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> link;
};

TEST(DeepLinkFromArgs, FirstArgumentThatStartsWithTheSchemeByteForByte) {
  const ArgsCase cases[] = {
      {"none", {}, std::nullopt},
      {"own path only", {"/usr/bin/zelkor-desktop"}, std::nullopt},
      {"after a non-link", {"/usr/bin/zelkor-desktop", "--x", "zelkor://open/p/3"}, "zelkor://open/p/3"},
      {"two links", {"/usr/bin/zelkor-desktop", "zelkor://p/1", "zelkor://p/2"}, "zelkor://p/1"},
      {"own path counts", {"zelkor://new", "zelkor://p/2"}, "zelkor://new"},
      {"capital scheme", {"/usr/bin/zelkor-desktop", "ZELKOR://p/1"}, std::nullopt},
      {"scheme alone", {"/usr/bin/zelkor-desktop", "zelkor://"}, "zelkor://"},
      {"eight bytes", {"/usr/bin/zelkor-desktop", "zelkor:/"}, std::nullopt},
      {"not at the start", {"/usr/bin/zelkor-desktop", " zelkor://p/1", "x=zelkor://p/2"}, std::nullopt},
      {"other scheme", {"/usr/bin/zelkor-desktop", "zelkorx://p/1", "https://p/1"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(deep_link_from_args(c.args), c.link);
  }
}

}  // namespace
}  // namespace zelkor::test
