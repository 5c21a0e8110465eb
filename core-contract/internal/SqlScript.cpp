// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/internal/SqlScript.h>

namespace kalvo::core {

namespace {

std::string_view Trimmed(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const std::size_t last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

bool SameUpper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> SplitSqlScript(std::string_view Script) {
  std::vector<std::string> out;
  std::string statement;
  bool dollar = false, trigger = false;
  std::size_t pos = 0;
  while (pos < Script.size()) {
    std::size_t end = Script.find('\n', pos);
    if (end == std::string_view::npos) end = Script.size();
    const std::string_view line = Script.substr(pos, end - pos);
    pos = end + 1;
    const std::string_view t = Trimmed(line);
    if (!dollar && t.substr(0, 2) == "--") continue;
    statement.append(line);
    statement += '\n';
    for (std::size_t at = line.find("$$"); at != std::string_view::npos;
         at = line.find("$$", at + 2))
      dollar = !dollar;
    if (dollar) continue;
    if (!trigger && SameUpper(t, "BEGIN")) trigger = true;
    const bool ends = trigger ? SameUpper(t, "END;") : (!t.empty() && t.back() == ';');
    if (!ends) continue;
    trigger = false;
    statement.erase(statement.find_last_of(';'));
    if (statement.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(statement);
    statement.clear();
  }
  if (statement.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(statement);
  return out;
}

}  // namespace kalvo::core
