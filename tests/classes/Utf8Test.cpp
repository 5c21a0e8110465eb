// SPDX-License-Identifier: Apache-2.0
// The shared UTF-8 unit: writing code points and checking whole texts.
#include <gtest/gtest.h>

#include <string>

#include <kalvo/platform/classes/Utf8.h>

namespace {

TEST(Utf8, AppendWritesEachLengthAndReadsBack) {
  struct Case {
    char32_t cp;
    const char* bytes;
  } cases[] = {
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned long>(c.cp));
    std::string out;
    AppendUtf8(out, c.cp);
    EXPECT_EQ(out, c.bytes);
    char32_t back = 0;
    EXPECT_EQ(DecodeUtf8(out, 0, back), out.size());
    EXPECT_EQ(back, c.cp);
    EXPECT_TRUE(IsValidUtf8(out));
  }
}

TEST(Utf8, AppendReplacesWhatIsNoCharacter) {
  for (char32_t cp : {char32_t{0xD800}, char32_t{0xDBFF}, char32_t{0xDC00}, char32_t{0xDFFF},
                      char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    SCOPED_TRACE(static_cast<unsigned long>(cp));
    std::string out = "x";
    AppendUtf8(out, cp);
    EXPECT_EQ(out, "x\xEF\xBF\xBD");
  }
}

TEST(Utf8, IsValidChecksTheWholeText) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"\x80", false},                      // stray continuation byte
      {"\xC3", false},                      // truncated at the end
      {"a\xE2\x82", false},                 // truncated three-byte sequence
      {"\xC3(", false},                     // continuation missing
      {"\xC0\xAF", false},                  // overlong '/'
      {"\xE0\x80\xAF", false},              // overlong, three bytes
      {"\xF0\x80\x80\xAF", false},          // overlong, four bytes
      {"\xED\xA0\xBD", false},              // encoded surrogate
      {"\xED\xA0\xBD\xED\xB8\x80", false},  // a surrogate pair written as two characters
      {"\xF4\x90\x80\x80", false},          // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},      // five-byte form
      {std::string("nul\0inside", 10), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsValidUtf8(c.text), c.valid);
  }
}

}  // namespace
