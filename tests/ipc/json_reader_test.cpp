// read_json against nlohmann's own parser: the same value for every text
// nlohmann accepts, a refusal for every text it refuses. Hand-written cases
// first, then valid documents cut and changed byte by byte.
#include "platform/ipc/json_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::ipc::Args;
using platform::ipc::Json;
using platform::ipc::LentText;
using platform::ipc::read_json;

// Agreement with nlohmann, which is the reference for what the program sees.
void expect_same_as_nlohmann(const std::string& text) {
  SCOPED_TRACE(testing::Message() << "text: " << text.substr(0, 200));
  Json reference = Json::parse(text, nullptr, false);
  auto read = read_json(text);
  if (reference.is_discarded()) {
    EXPECT_FALSE(read.has_value()) << "accepted: " << read->dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string copy = text;
    std::vector<LentText> lent;
    EXPECT_FALSE(platform::ipc::read_json_lending(copy, 1, lent).has_value());
    return;
  }
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, reference);
  // The same types too (1 and 1.0 compare equal).
  EXPECT_EQ(read->dump(-1, ' ', false, Json::error_handler_t::replace),
            reference.dump(-1, ' ', false, Json::error_handler_t::replace));
  // Lending every string it may lend changes nothing once the arguments are whole.
  std::string copy = text;
  std::vector<LentText> lent;
  auto lending = platform::ipc::read_json_lending(copy, 1, lent);
  ASSERT_TRUE(lending.has_value()) << lending.error();
  EXPECT_EQ(Args::from_json(std::move(*lending), std::move(lent), nullptr).json(), reference);
}

const std::vector<std::string> kCases = {
    // values
    "null", "true", "false", "0", "-0", "1", "-1", "42", "3.25", "-3.25e-3", "1E2", "1e+2", "2.5E-1",
    "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
    "1e308", "1e309", "-1e309", "1e-400", "-1e-400", "0.5e400", "123e-400", "0.0000000000000000001e-320", "1e-310", "4.9e-324", "2.2250738585072011e-308",
    "123456789012345678901234567890", "0.1", "1.7976931348623157e308",
    "\"\"", "\"plain\"", "\"esc \\\" \\\\ \\/ \\b \\f \\n \\r \\t\"", "\"\\u0041\\u00e9\\u20ac\"",
    "\"\\ud83d\\ude00\"", "\"\\uD83D\\uDE00\"", "\"Grüße 世界 😀\"",
    "[]", "{}", "[1,2,3]", "{\"a\":1,\"b\":[true,null,{\"c\":\"d\"}]}", " \t\r\n[ 1 , 2 ]\n ",
    "{\"dup\":1,\"other\":2,\"dup\":3}", "[[[[[[[[[[]]]]]]]]]]", "{\"\":\"\"}",
    "{\"long\":\"" + std::string(1000, 'x') + "\"}", "\"" + std::string(37, 'a') + "\\n" + std::string(19, 'b') + "\"",
    // refusals
    "", " ", "nul", "truex", "[1,]", "{\"a\":1,}", "[1 2]", "{\"a\" 1}", "{a:1}", "{\"a\":}", "01", "-", "1.",
    ".5", "1e", "1e+", "+1", "0x10", "NaN", "Infinity", "[", "{", "\"open", "\"bad \\x escape\"",
    "\"\\u12\"", "\"\\uZZZZ\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"\\ud800x\"",
    "\"tab\tinside\"", "\"nl\ninside\"", std::string("\"nul\0inside\"", 12), "[1]]", "{}{}", "1 2",
    "\"\xc3\"", "\"\xc3\x28\"", "\"\xe0\x80\x80\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xff\"",
    "\"\xc0\xaf\"", "\"\xf0\x9f\x98\"", "/* comment */ 1", "[1,2]//",
};

TEST(JsonReader, AgreesWithNlohmannOnHandWrittenCases) {
  for (const std::string& text : kCases) expect_same_as_nlohmann(text);
}

TEST(JsonReader, ReadsDeepNestingWithoutRecursion) {
  std::string text = std::string(100000, '[') + std::string(100000, ']');
  auto read = read_json(text);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_TRUE(read->is_array());
  EXPECT_FALSE(read_json(std::string(100000, '[')).has_value());
}

TEST(JsonReader, ReadsALongStringWhole) {
  std::string content(5'000'000, 'Q');
  content[4'999'990] = '+';
  auto read = read_json("{\"data\":\"" + content + "\"}");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ((*read)["data"].get_ref<const std::string&>(), content);
}

// Wide objects take the indexed path for repeated keys: the last value wins
// at the first one's place, below, at and above the size where the index
// starts, and for keys repeated inside nested objects.
TEST(JsonReader, AgreesWithNlohmannOnWideObjectsWithRepeatedKeys) {
  for (int width : {15, 16, 17, 40, 5000}) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    std::string text = "{";
    for (int i = 0; i < width; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // Repeats of the first, a middle and the last key, one holding an object
    // that repeats keys of its own.
    text += "\"k0\":\"first again\",\"k" + std::to_string(width / 2) + "\":{\"x\":1,\"x\":2},";
    text += "\"k" + std::to_string(width - 1) + "\":[true],\"new\":null}";
    expect_same_as_nlohmann(text);
    auto read = read_json(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->size(), static_cast<std::size_t>(width) + 1);
    EXPECT_EQ(read->begin().key(), "k0");
    EXPECT_EQ(read->front(), "first again");
  }
}

// Valid documents made by nlohmann, then cut short or changed at random
// places: every variant must be judged as nlohmann judges it.
TEST(JsonReader, AgreesWithNlohmannOnChangedDocuments) {
  std::mt19937 random(12345);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const char* pieces[] = {"\"", "\\", "\\u", "\\ud83d", "\\ude00", "{", "}", "[", "]", ",", ":", " ", "0", "-",
                          ".", "e", "1", "\xc3", "\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\x01", "n", "t"};
  for (int round = 0; round < 4000; ++round) {
    Json value = Json::object();
    for (int i = 0, n = static_cast<int>(pick(6)); i < n; ++i) {
      std::string key = "k" + std::to_string(pick(4));
      switch (pick(6)) {
        case 0: value[key] = static_cast<std::int64_t>(random()) - (1ll << 31); break;
        case 1: value[key] = static_cast<double>(random()) / 977.0; break;
        case 2: value[key] = std::string("t\xc3\xa9xt \"q\" \\ \n\x01 \xf0\x9f\x98\x80").substr(0, pick(20)); break;
        case 3: value[key] = Json::array({nullptr, true, false, pick(1000)}); break;
        case 4: value[key] = Json::object({{"inner", Json::array({"a", 1.5, Json::object()})}}); break;
        default: value[key] = std::string(pick(100), 'z'); break;
      }
    }
    std::string text = value.dump(pick(2) == 0 ? -1 : 1, ' ', false, Json::error_handler_t::replace);
    expect_same_as_nlohmann(text);
    std::string changed = text;
    switch (pick(3)) {
      case 0: changed.resize(pick(changed.size() + 1)); break;
      case 1: changed.insert(pick(changed.size() + 1), pieces[pick(std::size(pieces))]); break;
      default: if (!changed.empty()) changed.erase(pick(changed.size()), 1 + pick(3)); break;
    }
    expect_same_as_nlohmann(changed);
    if (testing::Test::HasFailure()) return;
  }
}

// Which strings stay in the text: long enough, no escapes, members of the
// top-level object; the last of duplicate keys decides.
TEST(JsonReader, LendsLongTopLevelStringsInPlace) {
  struct Case {
    std::string text;
    std::vector<std::string> lent_keys;
    Json whole;
  };
  // Wide enough for the object's key index: a repeat found there is lent too.
  std::string wide = "{";
  Json wide_whole = Json::object();
  for (int i = 0; i < 20; ++i) {
    wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    wide_whole["k" + std::to_string(i)] = i;
  }
  wide += R"("k3":"abcdefgh"})";
  wide_whole["k3"] = "abcdefgh";
  const Case cases[] = {
      {wide, {"k3"}, wide_whole},
      {R"({"data":"abcdefgh","n":1})", {"data"}, {{"data", "abcdefgh"}, {"n", 1}}},
      {R"({"data":"abcdefg"})", {}, {{"data", "abcdefg"}}},             // too short
      {R"({"data":"abcd\nefgh"})", {}, {{"data", "abcd\nefgh"}}},       // an escape
      {R"({"o":{"data":"abcdefgh"}})", {}, {{"o", {{"data", "abcdefgh"}}}}},  // not top level
      {R"(["abcdefghij"])", {}, Json::array({"abcdefghij"})},
      {R"({"a":"abcdefgh","b":"ijklmnop"})", {"a", "b"}, {{"a", "abcdefgh"}, {"b", "ijklmnop"}}},
      {R"({"a":"abcdefgh","a":1})", {}, {{"a", 1}}},
      {R"({"a":1,"a":"abcdefgh"})", {"a"}, {{"a", "abcdefgh"}}},
      {R"({"a":"abcdefgh","a":"ijklmnopq"})", {"a"}, {{"a", "ijklmnopq"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    std::vector<LentText> lent;
    auto value = platform::ipc::read_json_lending(text, 8, lent);
    ASSERT_TRUE(value.has_value()) << value.error();
    std::vector<std::string> keys;
    for (const auto& one : lent) {
      keys.push_back(one.key);
      EXPECT_GE(one.text.data(), text.data());
      EXPECT_LE(one.text.data() + one.text.size(), text.data() + text.size());
    }
    EXPECT_EQ(keys, c.lent_keys);
    EXPECT_EQ(Args::from_json(std::move(*value), std::move(lent), nullptr).json(), c.whole);
  }
}

// A lent text is handed out where it lies, or copied for take_string; either
// way it is taken out of the arguments.
TEST(JsonReader, ArgumentsHandOutALentTextWithoutCopying) {
  std::string text = R"({"data":"U1FMaXRlIGZvcm1hdCAz","tag":"abcdefghijkl"})";
  std::vector<LentText> lent;
  auto value = platform::ipc::read_json_lending(text, 8, lent);
  ASSERT_TRUE(value.has_value());
  Args args = Args::from_json(std::move(*value), std::move(lent), nullptr);
  auto data = args.text_in_place("db_save", "data");
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->data(), text.data() + 9);
  EXPECT_EQ(std::string_view(data->data(), data->size()), "U1FMaXRlIGZvcm1hdCAz");
  (*data)[0] = '#';  // the command may use it up
  EXPECT_EQ(args.take_string("db_aside", "tag").value(), "abcdefghijkl");
  EXPECT_EQ(args.json(), (Json{{"data", ""}, {"tag", ""}}));
  EXPECT_EQ(args.text_in_place("db_save", "none").error(),
            "invalid argument `none` of command `db_save`: missing required key");
}

}  // namespace
