// Paths shown as text, and the cleaned tag of a side copy's name.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/utf8.h"
#include "src/commands/cleaned_tag.h"
#include "src/commands/display_path.h"

namespace {

using zelkor::cleaned_tag;
using zelkor::display_path;

std::size_t code_points(const std::string& text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += platform::text::next(text, i).length) ++count;
  return count;
}

TEST(DisplayPath, ReplacesEachMaximalSubpartOfIllFormedBytesWithOneReplacementCharacter) {
  struct Case {
    std::string bytes, shown;
  };
  const Case cases[] = {
      {"/home/user/Zelkor", "/home/user/Zelkor"},
      {"relative/ padded ", "relative/ padded "},
      {"/home/Пользователь/Документы", "/home/Пользователь/Документы"},
      {"/home/\xff/x", "/home/\uFFFD/x"},
      {"/home/ho\xc3me", "/home/ho\uFFFDme"},  // a lead byte without its continuation
      {"\xc3", "\uFFFD"},                       // cut short at the end
      {"\xe2\x82", "\uFFFD"},                   // two bytes of a three-byte form: one subpart
      {"\xf0\x9f\x98", "\uFFFD"},               // three of four
      {"\xc0\xaf", "\uFFFD\uFFFD"},             // overlong "/" : C0 begins nothing
      {"\xe0\x80\xaf", "\uFFFD\uFFFD\uFFFD"},   // overlong three-byte form
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},   // a surrogate
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xf5\x80", "\uFFFD\uFFFD"},
      {"\x80\xbf", "\uFFFD\uFFFD"},  // lone continuation bytes
      {"\xf0\x9f\x98\x80", "\U0001F600"},
      // The example of the Unicode Standard, chapter 3, U+FFFD substitution.
      {"\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
       "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(display_path(std::filesystem::path(c.bytes)), c.shown);
    EXPECT_EQ(platform::text::is_valid(c.bytes), c.bytes == c.shown);
  }
}

TEST(CleanedTag, KeepsLettersAndNumbersAndTurnsEverythingElseIntoHyphens) {
  struct Case {
    std::string tag, cleaned;
  };
  const Case cases[] = {
      {"2024-05-01 заметки", "2024-05-01-заметки"},
      {"", ""},
      {"   ", "---"},
      {"Заметки", "Заметки"},
      {"../x", "---x"},
      {"a/b.c", "a-b-c"},
      {"x\ty\n", "x-y-"},
      {"日本語", "日本語"},
      {"٣٤", "٣٤"},        // Arabic-Indic digits, Nd
      {"ⅫⅩ", "ⅫⅩ"},      // Roman numerals, Nl
      {"½²", "½²"},        // No
      {"ǅ", "ǅ"},          // title case letter
      {"😀!", "--"},
      {"a\u00a0b\u3000c", "a-b-c"},  // Unicode blanks
      {"a\u200bb", "a-b"},           // zero width space: not alphanumeric
      {"e\u0301", "e-"},              // a combining accent is a mark, not a letter
      {"x\xffy", "x-y"},             // ill-formed bytes count as one character each
      {"\xe2\x82", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.tag));
    EXPECT_EQ(cleaned_tag(c.tag), c.cleaned);
  }
}

TEST(CleanedTag, TakesTheFirstFortyCharactersNotBytes) {
  struct Case {
    std::string tag;
    std::size_t characters;
  };
  std::string cyrillic;
  for (int i = 0; i < 50; ++i) cyrillic += "ж";
  const Case cases[] = {
      {std::string(50, 'a'), 40},
      {std::string(40, 'a'), 40},
      {std::string(39, 'a'), 39},
      {cyrillic, 40},
      {std::string(45, '.'), 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::string cleaned = cleaned_tag(c.tag);
    EXPECT_EQ(code_points(cleaned), c.characters);
    EXPECT_TRUE(c.tag.starts_with(cleaned) || cleaned.find_first_not_of('-') == std::string::npos);
  }
  EXPECT_EQ(cleaned_tag(cyrillic).size(), 80u);  // 40 two-byte letters
}

}  // namespace
