// SPDX-License-Identifier: Apache-2.0
// A reason as one line for kalvo-db's standard error: driver reasons may span lines (libpq puts
// its hint on a line of its own), and a tool's error is read, and grepped, as one line.
#pragma once

#include <string>

// Text with every run of blanks (space, tab, CR, LF) made one space, none at either end.
inline std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    const bool blank = c == '\n' || c == '\r' || c == '\t' || c == ' ';
    if (!blank)
      line += c;
    else if (!line.empty() && line.back() != ' ')
      line += ' ';
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}
