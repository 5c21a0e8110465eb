// SPDX-License-Identifier: Apache-2.0
// Every text the framework renders is escaped, except tree captions and RawText radio items.
#include <gtest/gtest.h>

#include "tests/web/Gallery.h"
#include <kalvo/platform/web/TestDriver.h>

namespace {

const char* const kHostile[] = {"<script>alert(1)</script>", "\"><img src=x onerror=alert(1)>"};

TEST(HTMLEscapeTest, EscapesTheFiveCharacters) {
  EXPECT_EQ(HTMLEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&#39;");
  EXPECT_EQ(HTMLEscape("plain ÄÖ"), "plain ÄÖ");
}

// Texts are scanned several bytes at a time: a special character is found wherever it stands,
// in texts shorter and longer than a word.
TEST(HTMLEscapeTest, FindsASpecialCharacterAtAnyPosition) {
  for (std::size_t length = 1; length <= 20; ++length)
    for (std::size_t at = 0; at < length; ++at) {
      SCOPED_TRACE(std::to_string(length) + " " + std::to_string(at));
      std::string text(length, 'x');
      text[at] = '<';
      std::string expected = std::string(at, 'x') + "&lt;" + std::string(length - at - 1, 'x');
      EXPECT_EQ(HTMLEscape(text), expected);
      std::string appended = "a";
      AppendHTMLEscaped(appended, text);
      EXPECT_EQ(appended, "a" + expected);
    }
  EXPECT_EQ(HTMLEscape("0123456789abcdef'"), "0123456789abcdef&#39;");
  EXPECT_EQ(HTMLEscape("\xC3\x84&&\xC3\x96\"\""), "\xC3\x84&amp;&amp;\xC3\x96&quot;&quot;");
  EXPECT_EQ(HTMLEscape(""), "");
}

class EscapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.SetLogSink([](const std::string&) {});
    server.SetMainFormFactory([] { return new TGalleryForm(nullptr); });
    driver.Start();
  }
  TIWServerController server;
  TIWTestDriver driver{server};
};

TEST_F(EscapeTest, CaptionTitleLabelEditAndHintRenderAsText) {
  for (const char* text : kHostile) {
    SCOPED_TRACE(text);
    std::string escaped = HTMLEscape(text);
    driver.Run([&] {
      auto* f = driver.ActiveForm<TGalleryForm>();
      f->SetTitle(text);
      f->btAlert->SetCaption(text);
      f->lbTitle->SetCaption(text);
      f->edName->SetText(text);
      f->edName->SetHint(text);
      f->pgFirst->SetTitle(text);
      f->rgChoice->Items()->SetStrings(0, text);
      f->imgLogo->SetImageFile(text);
    });
    std::string html = driver.Render();
    EXPECT_EQ(html.find(text), std::string::npos);
    EXPECT_NE(html.find("<title>" + escaped + "</title>"), std::string::npos);
    EXPECT_NE(html.find(">" + escaped + "</button>"), std::string::npos);
    EXPECT_NE(html.find(">" + escaped + "</span>"), std::string::npos);
    EXPECT_NE(html.find("value=\"" + escaped + "\""), std::string::npos);
    EXPECT_NE(html.find("title=\"" + escaped + "\""), std::string::npos);
    EXPECT_NE(html.find("> " + escaped + "</label>"), std::string::npos);
    EXPECT_NE(html.find("src=\"" + escaped + "\""), std::string::npos);
  }
}

TEST_F(EscapeTest, TreeCaptionsAndRawTextRadioItemsAreTheirOwnMarkup) {
  driver.Run([&] {
    auto* f = driver.ActiveForm<TGalleryForm>();
    f->tvItems->Items(0)->SetCaption("<b>bold</b>");
    f->rgChoice->Items()->SetStrings(1, "<img src=\"/files/gallery.gif\"> Two");
    f->rgChoice->SetRawText(true);
  });
  std::string html = driver.Render();
  EXPECT_EQ(TreeRowsIn(html, "tvItems").at(0).Caption, "<b>bold</b>");
  EXPECT_NE(html.find("> <img src=\"/files/gallery.gif\"> Two</label>"), std::string::npos);
}

TEST_F(EscapeTest, APasswordPromptNeverShowsTheStoredValue) {
  std::string html = driver.Render();
  EXPECT_EQ(html.find("stored-secret"), std::string::npos);
  EXPECT_NE(html.find("type=\"password\" autocomplete=\"off\" id=\"edDBPassword\""),
            std::string::npos);
}

TEST(ConfirmScriptTest, OnlyAConfirmationBecomesData) {
  struct Case {
    const char* script;
    bool ok;
    const char* message;
  } cases[] = {
      {"return confirm(\"Are you sure you want to remove the selected User?\");", true,
       "Are you sure you want to remove the selected User?"},
      {"  return confirm('It\\'s \\\"quoted\\\"\\n')  ", true, "It's \"quoted\"\n"},
      {"return confirm(\"x\"); alert(1)", false, ""},
      {"alert(1)", false, ""},
      {"return confirm(\"unterminated);", false, ""},
      // A character beyond the first plane is one surrogate pair: one four-byte character.
      {"return confirm(\"\\uD83D\\uDE00 ok\")", true, "\xF0\x9F\x98\x80 ok"},
      {"return confirm(\"\\u00e9\\u20AC\")", true, "\xC3\xA9\xE2\x82\xAC"},
      // A surrogate without its partner cannot be written as UTF-8: the replacement character.
      {"return confirm(\"\\uD83Dx\")", true, "\xEF\xBF\xBDx"},
      {"return confirm(\"\\uDE00\\uD83D\")", true, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"return confirm(\"\\uD83D\\u0041\")", true,
       "\xEF\xBF\xBD"
       "A"},
      {"return confirm(\"\\uD83D\\uZZZZ\")", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    std::string message;
    EXPECT_EQ(ParseConfirmScript(c.script, message), c.ok);
    EXPECT_EQ(message, c.message);
  }
}

}  // namespace
