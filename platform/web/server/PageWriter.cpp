// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/server/PageWriter.h>

#include <array>
#include <cstring>

#include <kalvo/platform/web/AppForm.h>
#include <kalvo/platform/web/Application.h>
#include <kalvo/platform/web/Html.h>

using nlohmann::json;

namespace {

// Which bytes a JSON string can't hold as they are: without and with `<` escaped.
constexpr std::array<std::array<bool, 256>, 2> kJsonSpecial = [] {
  std::array<std::array<bool, 256>, 2> t{};
  for (auto& table : t) {
    for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = true;
    table['"'] = table['\\'] = true;
  }
  t[1]['<'] = true;
  return t;
}();

// Writes the escape of one special byte at `to` (at most 6 bytes) and returns the end.
char* WriteEscape(char* to, unsigned char ch) {
  *to++ = '\\';
  if (ch == '"' || ch == '\\') {
    *to++ = static_cast<char>(ch);
    return to;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  const char escaped[5] = {'u', '0', '0', kHex[ch >> 4], kHex[ch & 15]};
  std::memcpy(to, escaped, 5);
  return to + 5;
}

}  // namespace

// Runs of plain text, which markup, captions and names mostly are, are copied at once.
void TIWPageWriter::AppendJsonString(std::string& out, std::string_view text, bool escapeLt) {
  const auto& special = kJsonSpecial[escapeLt ? 1 : 0];
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (!special[ch]) continue;
    out.append(text.data() + run, i - run);
    char buf[6];
    out.append(buf, WriteEscape(buf, ch));
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

char* TIWPageWriter::WriteJsonString(char* to, std::string_view text, bool escapeLt) {
  const auto& special = kJsonSpecial[escapeLt ? 1 : 0];
  *to++ = '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (!special[ch]) continue;
    std::memcpy(to, text.data() + run, i - run);
    to = WriteEscape(to + (i - run), ch);
    run = i + 1;
  }
  std::memcpy(to, text.data() + run, text.size() - run);
  to += text.size() - run;
  *to++ = '"';
  return to;
}

void TIWPageWriter::Head(std::string& html, const TIWApplication& app, const TIWAppForm& form,
                         const TIWAppForm* active) {
  // The layouts reflow to one column in a narrow window (IWStyle.css): the page is as wide as
  // the device rather than a desktop's width scaled down.
  html +=
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
  AppendHTMLEscaped(html, form.Title());
  html +=
      "</title><link rel=\"stylesheet\" href=\"/files/iw.css\">"
      "<script src=\"/files/iw.js\" defer></script></head><body class=\"iw-body\" "
      "data-csrf=\"" +
      app.CsrfToken() + "\" data-page=\"" + std::to_string(app.PageGeneration()) +
      "\" data-seq=\"" + std::to_string(app.Sequence()) + "\">";
  html += active && active->LockUntilLoaded()
              ? "<div id=\"IWLock\" class=\"iw-lock iw-locked\"></div>"
              : "<div id=\"IWLock\" class=\"iw-lock\"></div>";
  // Outside the form, so that it outlives the form's replacement: a live region announces a
  // change of its text only when the element itself was there before.
  html += "<div id=\"IWStatus\" class=\"iw-status\" role=\"status\" aria-live=\"polite\"></div>";
}

void TIWPageWriter::Foot(std::string& html) { html += "</body></html>"; }

json TIWPageWriter::Reload(const TIWApplication& app) {
  return json{{"page", app.PageGeneration()},
              {"seq", app.Sequence()},
              {"ops", json::array({json{{"op", "reload"}}})}};
}

std::string TIWPageWriter::Answer(const TIWApplication& app, const TIWAnswerOps& changes,
                                  const std::string& title, const std::string* failure,
                                  bool refused, bool rotated) {
  auto dump = [](const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); };
  std::size_t size = 256;
  for (const auto& [id, html] : changes.Replaces) size += id.size() + html.size() + html.size() / 8;
  for (const auto& op : changes.Items) size += op.size() + 1;
  std::string out;
  out.reserve(size);
  out += "{\"page\":" + std::to_string(app.PageGeneration()) +
         ",\"seq\":" + std::to_string(app.Sequence()) + ",\"ops\":[";
  bool first = true;
  auto op = [&](const std::string& text) {
    if (!first) out += ',';
    first = false;
    out += text;
  };
  // A failure to render is said first: nothing of the form follows it.
  if (failure) op(dump(json{{"op", "alert"}, {"text", *failure}}));
  if (changes.WholeForm) op(dump(json{{"op", "title"}, {"text", title}}));
  for (const auto& [id, html] : changes.Replaces) {
    if (!first) out += ',';
    first = false;
    out += "{\"op\":\"replace\",\"id\":";
    AppendJsonString(out, id);
    out += ",\"html\":";
    AppendJsonString(out, html);
    out += '}';
  }
  for (const auto& items : changes.Items) op(items);
  // Focus and alerts once the page is up to date.
  if (!app.Focus().empty()) op(dump(json{{"op", "focus"}, {"id", app.Focus()}}));
  if (!app.Status().empty()) op(dump(json{{"op", "status"}, {"text", app.Status()}}));
  for (const auto& m : app.Messages()) op(dump(json{{"op", "alert"}, {"text", m}}));
  for (const auto& url : app.StartedDownloads()) op(dump(json{{"op", "download"}, {"url", url}}));
  out += ']';
  if (refused) out += ",\"refused\":true";
  if (rotated) out += ",\"csrf\":\"" + app.CsrfToken() + "\"";
  out += '}';
  return out;
}
