// SPDX-License-Identifier: Apache-2.0
// TStringList and the ASCII case helpers.
#include <kalvo/platform/classes/StringList.h>

#include <algorithm>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/Publish.h>

KALVO_PUBLISH(TStringList) {}

std::string LowerCase(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace {
[[noreturn]] void OutOfBounds(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}
}  // namespace

void TStringList::Assign(const TPersistent* Source) {
  if (auto* other = dynamic_cast<const TStringList*>(Source)) {
    if (other == this) return;
    FItems = other->FItems;
    if (FSorted) Sort();
    return;
  }
  inherited::Assign(Source);
}

const std::string& TStringList::Strings(int index) const {
  if (index < 0 || index >= Count()) OutOfBounds(index);
  return FItems[static_cast<std::size_t>(index)];
}

void TStringList::SetStrings(int index, const std::string& value) {
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  if (index < 0 || index >= Count()) OutOfBounds(index);
  FItems[static_cast<std::size_t>(index)] = value;
}

int TStringList::Add(const std::string& s) {
  if (!FSorted) {
    FItems.push_back(s);
    return Count() - 1;
  }
  // After the equal ones, so that equal strings keep the order they were added in.
  auto it = std::upper_bound(FItems.begin(), FItems.end(), s,
                             [this](const auto& a, const auto& b) { return Compare(a, b) < 0; });
  auto at = FItems.insert(it, s);  // may reallocate: take begin() only afterwards
  return static_cast<int>(at - FItems.begin());
}

void TStringList::Insert(int index, const std::string& s) {
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  if (index < 0 || index > Count()) OutOfBounds(index);
  FItems.insert(FItems.begin() + index, s);
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) OutOfBounds(index);
  FItems.erase(FItems.begin() + index);
}

int TStringList::IndexOf(const std::string& s) const {
  if (FSorted) {
    auto it = std::lower_bound(FItems.begin(), FItems.end(), s,
                               [this](const auto& a, const auto& b) { return Compare(a, b) < 0; });
    return it != FItems.end() && Compare(*it, s) == 0 ? static_cast<int>(it - FItems.begin()) : -1;
  }
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (Compare(FItems[i], s) == 0) return static_cast<int>(i);
  return -1;
}

std::string TStringList::Text() const {
  std::string out;
  for (const auto& s : FItems) {
    out += s;
    out += '\n';
  }
  return out;
}

void TStringList::SetText(const std::string& value) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\n' && value[i] != '\r') continue;
    lines.push_back(value.substr(start, i - start));
    if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < value.size()) lines.push_back(value.substr(start));
  FItems = std::move(lines);
  if (FSorted) Sort();
}

std::string TStringList::CommaText() const {
  std::string out;
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (i) out += ',';
    const std::string& s = FItems[i];
    // Empty items are quoted too, or they would vanish between two commas at the end.
    bool quote = s.empty() || s.find_first_of(" ,\"\t\r\n") != std::string::npos;
    if (!quote) {
      out += s;
      continue;
    }
    out += '"';
    for (char ch : s) {
      if (ch == '"') out += '"';
      out += ch;
    }
    out += '"';
  }
  return out;
}

void TStringList::SetCommaText(const std::string& value) {
  std::vector<std::string> items;
  std::size_t i = 0, n = value.size();
  auto blank = [&](std::size_t k) { return value[k] == ' ' || value[k] == '\t'; };
  if (n == 0) {
    FItems.clear();
    return;
  }
  while (true) {
    while (i < n && blank(i)) ++i;
    std::string item;
    if (i < n && value[i] == '"') {
      ++i;
      while (i < n) {
        if (value[i] == '"') {
          if (i + 1 < n && value[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += value[i++];
      }
      // Text after the closing quote up to the comma belongs to the item, as typed.
      while (i < n && value[i] != ',') item += value[i++];
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
    } else {
      while (i < n && value[i] != ',') item += value[i++];
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
    }
    items.push_back(std::move(item));
    if (i >= n) break;
    ++i;  // the comma
  }
  FItems = std::move(items);
  if (FSorted) Sort();
}

std::string TStringList::DelimitedText(const std::string& delimiter) const {
  std::string out;
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (i) out += delimiter;
    out += FItems[i];
  }
  return out;
}

void TStringList::SetSorted(bool value) {
  if (value == FSorted) return;
  FSorted = value;
  if (FSorted) Sort();
}

void TStringList::SetCaseSensitive(bool value) {
  if (value == FCaseSensitive) return;
  FCaseSensitive = value;
  if (FSorted) Sort();
}

void TStringList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const auto& a, const auto& b) { return Compare(a, b) < 0; });
}

int TStringList::Compare(const std::string& a, const std::string& b) const {
  if (FCaseSensitive) return a.compare(b);
  return LowerCase(a).compare(LowerCase(b));
}
