// SPDX-License-Identifier: Apache-2.0
#include <kalvo/admin/internal/ControlCaptions.h>

#include <cctype>
#include <vector>

#include <kalvo/platform/classes/Resources.h>
#include <kalvo/platform/classes/Utf8.h>

namespace kalvo::admin {

namespace {

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A form file string: quoted runs and #nnn codes, side by side; false for anything else (a string
// continued over lines, say), which then counts as no caption.
bool ReadString(std::string_view s, std::string& out) {
  std::size_t i = 0;
  bool any = false;
  while (i < s.size()) {
    if (s[i] == '\'') {
      ++i;
      for (;;) {
        if (i >= s.size()) return false;
        if (s[i] == '\'') {
          if (i + 1 < s.size() && s[i + 1] == '\'') {
            out += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        out += s[i++];
      }
    } else if (s[i] == '#') {
      ++i;
      std::size_t start = i;
      unsigned long code = 0;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && code <= 0x10FFFF)
        code = code * 10 + static_cast<unsigned long>(s[i++] - '0');
      if (i == start || code > 0x10FFFF) return false;
      AppendUtf8(out, static_cast<char32_t>(code));
    } else {
      return false;
    }
    any = true;
  }
  return any;
}

}  // namespace

std::map<std::string, std::string> CaptionsInFormText(std::string_view Text) {
  std::map<std::string, std::string> captions;
  std::vector<std::string> objects;  // the objects open at this line, innermost last
  while (!Text.empty()) {
    const std::size_t nl = Text.find('\n');
    std::string_view line = Trimmed(Text.substr(0, nl));
    Text = nl == std::string_view::npos ? std::string_view() : Text.substr(nl + 1);
    if (StartsWith(line, "object ") || StartsWith(line, "inherited ")) {
      line.remove_prefix(line.find(' ') + 1);
      objects.emplace_back(Trimmed(line.substr(0, line.find(':'))));
    } else if (line == "end") {
      if (!objects.empty()) objects.pop_back();
    } else if (StartsWith(line, "Caption = ") && !objects.empty()) {
      std::string caption;
      if (ReadString(Trimmed(line.substr(10)), caption)) captions[objects.back()] = caption;
    }
  }
  return captions;
}

std::map<std::string, std::string> ControlCaptions(const std::string& FormName) {
  if (FormName.empty()) return {};
  const TResource* form = FindResource("T" + FormName);
  return form ? CaptionsInFormText(form->Data) : std::map<std::string, std::string>{};
}

std::string NamedControl(const std::map<std::string, std::string>& Captions,
                         const std::string& Name) {
  auto it = Captions.find(Name);
  return it == Captions.end() || it->second.empty() ? Name : it->second + " (" + Name + ")";
}

}  // namespace kalvo::admin
