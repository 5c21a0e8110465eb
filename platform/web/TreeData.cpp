// A tree's items as the page's data block: the compact JSON the browser builds the rows from
// (the format is stated at TIWTreeView::AppendItemsData). Written by hand rather than through a
// JSON library: a large tree has a hundred thousand records, and each goes out in few appends.
#include <charconv>
#include <cstdio>

#include "platform/web/ImageText.h"
#include "platform/web/TreeView.h"

namespace {
// A JSON string literal that can stand inside a <script> element: '<' is escaped, so that no
// "</script>" can end the block early.
void AppendJsonText(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch >= 0x20 && ch != '"' && ch != '\\' && ch != '<') continue;
    out.append(text.data() + run, i - run);
    if (ch == '"') {
      out += "\\\"";
    } else if (ch == '\\') {
      out += "\\\\";
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", ch);
      out += buf;
    }
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void AppendNumber(std::string& out, long long v) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, end);
}
}  // namespace

void TIWTreeView::AppendImageTable(std::string& out) const {
  out += '[';
  for (std::size_t i = 0; i < FImageOrder.size(); ++i) {
    if (i) out += ',';
    out += '[';
    AppendJsonText(out, *FImageOrder[i]);
    out += ',';
    AppendJsonText(out, ImageDescription(*FImageOrder[i]));
    out += ']';
  }
  out += ']';
}

void TIWTreeView::AppendItemRecord(std::string& out, const TIWTreeViewItem& item, int level) const {
  out += '[';
  AppendJsonText(out, item.FName);
  out += ',';
  AppendNumber(out, level);
  out += ',';
  AppendJsonText(out, item.FCaption);
  out += ',';
  // The font member directly: asking Font() would log a change.
  AppendJsonText(out, item.FFont ? item.FFont->CSS() : std::string());
  out += ',';
  AppendNumber(out, ImageIndex(item.FLeafImage));
  out += ',';
  AppendNumber(out, ImageIndex(item.FExpandedImage));
  out += ',';
  AppendNumber(out, ImageIndex(item.FCollapsedImage));
  out += ',';
  AppendNumber(out, (item.FExpanded ? 1 : 0) | (&item == FSelected ? 2 : 0));
  out += ']';
}

void TIWTreeView::AppendItemsData(std::string& out) const {
  out += "{\"gen\":";
  AppendNumber(out, FGeneration);
  out += ",\"indent\":";
  AppendNumber(out, FAutoIndent ? FItemIndent : 0);
  out += ",\"img\":";
  AppendImageTable(out);
  out += ",\"items\":[";
  // Each item's children as a slice of one array (slot n: the top level), in list order; a
  // parent always comes before its children in the list.
  const std::size_t n = FItems.size();
  std::vector<std::size_t> first(n + 2, 0), parentOf(n), order(n);
  for (std::size_t i = 0; i < n; ++i) {
    const TIWTreeViewItem& it = *FItems[i];
    it.FIndexHint = static_cast<int>(i);
    parentOf[i] = it.FParent ? static_cast<std::size_t>(it.FParent->FIndexHint) : n;
    ++first[parentOf[i] + 1];
  }
  for (std::size_t k = 1; k < n + 2; ++k) first[k] += first[k - 1];
  {
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    for (std::size_t i = 0; i < n; ++i) order[next[parentOf[i]]++] = i;
  }
  // Depth first without recursion: (position in a children slice, its end, the level).
  struct TFrame {
    std::size_t At, End;
    int Level;
  };
  std::vector<TFrame> stack{{first[n], first[n + 1], 0}};
  bool any = false;
  while (!stack.empty()) {
    TFrame& f = stack.back();
    if (f.At == f.End) {
      stack.pop_back();
      continue;
    }
    const std::size_t i = order[f.At++];
    const TIWTreeViewItem& it = *FItems[i];
    if (it.FFilteredOut) continue;
    if (any) out += ',';
    any = true;
    const int level = f.Level;
    AppendItemRecord(out, it, level);
    if (first[i + 1] > first[i]) stack.push_back({first[i], first[i + 1], level + 1});
  }
  out += "]}";
}
