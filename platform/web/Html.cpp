#include "platform/web/Html.h"

void AppendHTMLEscaped(std::string& out, std::string_view text) {
  // Copies runs of plain text at once; pages are mostly plain text.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* rep = nullptr;
    switch (text[i]) {
      case '&':
        rep = "&amp;";
        break;
      case '<':
        rep = "&lt;";
        break;
      case '>':
        rep = "&gt;";
        break;
      case '"':
        rep = "&quot;";
        break;
      case '\'':
        rep = "&#39;";
        break;
      default:
        continue;
    }
    out.append(text.data() + run, i - run);
    out += rep;
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

std::string HTMLEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  AppendHTMLEscaped(out, text);
  return out;
}
