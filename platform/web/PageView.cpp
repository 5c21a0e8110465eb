// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/PageView.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/web/Html.h>

using nlohmann::json;

namespace {
constexpr std::string_view kDataOpen = "<script type=\"application/json\" class=\"iw-tree-data\">";
constexpr std::string_view kDataClose = "</script>";

struct TRange {
  std::size_t Begin = 0, End = 0;  // the element's text: [Begin, End)
  std::size_t TagEnd = 0;          // the '>' of its open tag
};

bool IsVoid(std::string_view name) {
  for (std::string_view v : {"input", "img", "br", "hr", "meta", "link", "col", "wbr"})
    if (name == v) return true;
  return false;
}

// The element whose own id attribute is `id`.
bool FindElement(const std::string& html, const std::string& id, TRange& r) {
  const std::string key = " id=\"" + HTMLEscape(id) + "\"";
  for (std::size_t at = html.find(key); at != std::string::npos; at = html.find(key, at + 1)) {
    const std::size_t open = html.rfind('<', at);
    const std::size_t close = html.find('>', open);
    if (open == std::string::npos || close < at) continue;  // not inside a tag
    std::size_t n = open + 1;
    while (n < html.size() && html[n] != ' ' && html[n] != '>' && html[n] != '/') ++n;
    const std::string name = html.substr(open + 1, n - open - 1);
    r.Begin = open;
    r.TagEnd = close;
    if (IsVoid(name)) {
      r.End = close + 1;
      return true;
    }
    const std::string start = "<" + name, end = "</" + name + ">";
    int depth = 1;
    for (std::size_t p = html.find('<', close); p != std::string::npos; p = html.find('<', p + 1)) {
      if (html.compare(p, end.size(), end) == 0) {
        if (--depth == 0) {
          r.End = p + end.size();
          return true;
        }
      } else if (html.compare(p, start.size(), start) == 0 && p + start.size() < html.size()) {
        const char after = html[p + start.size()];
        if (after == ' ' || after == '>') ++depth;
      }
    }
    throw Exception("page view: element " + id + " is not closed");
  }
  return false;
}

// html with each keep replaced by the element of that id in view.
std::string ResolveKeeps(const std::string& view, const std::string& html) {
  static constexpr std::string_view kKeep = "<iw-keep data-id=\"";
  static constexpr std::string_view kKeepEnd = "\"></iw-keep>";
  std::string out;
  out.reserve(html.size());
  std::size_t run = 0;
  for (std::size_t at = html.find(kKeep); at != std::string::npos; at = html.find(kKeep, run)) {
    const std::size_t idAt = at + kKeep.size();
    const std::size_t idEnd = html.find(kKeepEnd, idAt);
    if (idEnd == std::string::npos) throw Exception("page view: an unclosed keep");
    const std::string id = html.substr(idAt, idEnd - idAt);
    TRange r;
    if (!FindElement(view, id, r))
      throw Exception("page view: the answer keeps " + id + ", which the page does not have");
    out.append(html, run, at - run);
    out.append(view, r.Begin, r.End - r.Begin);
    run = idEnd + kKeepEnd.size();
  }
  out.append(html, run, std::string::npos);
  return out;
}

int Level(const json& rec) { return rec.at(1).get<int>(); }

std::size_t IndexOf(const json& items, const std::string& name, const std::string& tree) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].at(0) == name) return i;
  throw Exception("page view: tree " + tree + " has no item " + name);
}

// The end of item i's subtree in the flat, depth-first list.
std::size_t SubtreeEnd(const json& items, std::size_t i) {
  const int level = Level(items[i]);
  std::size_t j = i + 1;
  while (j < items.size() && Level(items[j]) > level) ++j;
  return j;
}

void ApplyItems(json& data, const json& op, const std::string& tree) {
  if (op.contains("full")) {
    data = op["full"];
    return;
  }
  if (op.contains("gen")) data["gen"] = op["gen"];
  if (op.contains("img")) data["img"] = op["img"];
  json& items = data["items"];
  for (const auto& name : op.value("del", json::array())) {
    const std::size_t i = IndexOf(items, name.get<std::string>(), tree);
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(i),
                items.begin() + static_cast<std::ptrdiff_t>(SubtreeEnd(items, i)));
  }
  for (const auto& rec : op.value("set", json::array())) {
    const std::size_t i = IndexOf(items, rec.at(0).get<std::string>(), tree);
    json level = items[i][1];
    items[i] = rec;
    items[i][1] = level;
  }
  for (const auto& pair : op.value("add", json::array())) {
    const std::string parent = pair.at(0).get<std::string>();
    json rec = pair.at(1);
    if (parent.empty()) {
      rec[1] = 0;
      items.push_back(rec);
      continue;
    }
    const std::size_t p = IndexOf(items, parent, tree);
    rec[1] = Level(items[p]) + 1;
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(SubtreeEnd(items, p)), rec);
  }
}

// The tree element's generation attribute set to gen (none for 0), as the tree renders it.
void SetGeneration(std::string& view, const TRange& r, long long gen) {
  static constexpr std::string_view kGen = " data-iw-gen=\"";
  const std::string tag = view.substr(r.Begin, r.TagEnd - r.Begin);
  std::string fixed = tag;
  if (std::size_t at = fixed.find(kGen); at != std::string::npos)
    fixed.erase(at, fixed.find('"', at + kGen.size()) + 1 - at);
  if (gen > 0) fixed += std::string(kGen) + std::to_string(gen) + "\"";
  view.replace(r.Begin, tag.size(), fixed);
}

// view with every data block's content taken out (into blocks).
std::string Mask(const std::string& view, std::vector<std::string>& blocks) {
  std::string masked;
  std::size_t run = 0;
  for (std::size_t at = view.find(kDataOpen); at != std::string::npos;
       at = view.find(kDataOpen, run)) {
    const std::size_t begin = at + kDataOpen.size();
    const std::size_t end = view.find(kDataClose, begin);
    if (end == std::string::npos) break;
    masked.append(view, run, begin - run);
    masked += '#';
    blocks.push_back(view.substr(begin, end - begin));
    run = end;
  }
  masked.append(view, run, std::string::npos);
  return masked;
}

std::string Around(const std::string& s, std::size_t at) {
  const std::size_t from = at > 120 ? at - 120 : 0;
  return s.substr(from, 240);
}
}  // namespace

void IWViewReplace(std::string& view, const std::string& id, const std::string& html) {
  if (id == "IWForm") {
    view = ResolveKeeps(view, html);
    return;
  }
  TRange r;
  if (!FindElement(view, id, r))
    throw Exception("page view: the answer replaces " + id + ", which the page does not have");
  std::string resolved = ResolveKeeps(view, html);
  view.replace(r.Begin, r.End - r.Begin, resolved);
}

void IWViewItems(std::string& view, const json& op) {
  const std::string id = op.value("id", "");
  TRange r;
  if (!FindElement(view, id, r))
    throw Exception("page view: the answer changes the items of " + id +
                    ", which the page does not have");
  const std::size_t at = view.find(kDataOpen, r.TagEnd);
  if (at == std::string::npos || at >= r.End)
    throw Exception("page view: tree " + id + " has no data block");
  const std::size_t begin = at + kDataOpen.size();
  const std::size_t end = view.find(kDataClose, begin);
  json data = json::parse(view.substr(begin, end - begin));
  ApplyItems(data, op, id);
  // Written back with the members in the order the tree writes them, so that a page that took
  // the answer reads as a fresh rendering of it does.
  nlohmann::ordered_json ordered;
  for (const char* key : {"gen", "indent", "img", "items"})
    if (data.contains(key)) ordered[key] = data[key];
  std::string text = ordered.dump();
  // As the tree writes it: no '<' inside a script element.
  std::string safe;
  safe.reserve(text.size());
  for (char ch : text) safe += ch == '<' ? std::string("\\u003c") : std::string(1, ch);
  view.replace(begin, end - begin, safe);
  SetGeneration(view, r, data.value("gen", 0LL));
}

std::string IWViewDifference(const std::string& view, const std::string& fresh) {
  std::vector<std::string> viewBlocks, freshBlocks;
  const std::string a = Mask(view, viewBlocks), b = Mask(fresh, freshBlocks);
  if (a != b) {
    const auto diff = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    const std::size_t at = static_cast<std::size_t>(diff.first - a.begin());
    return "the page after the answer differs from a fresh rendering at offset " +
           std::to_string(at) + ":\n  page:  ..." + Around(a, at) + "...\n  fresh: ..." +
           Around(b, at) + "...";
  }
  for (std::size_t i = 0; i < viewBlocks.size(); ++i) {
    const json x = json::parse(viewBlocks[i], nullptr, false);
    const json y = json::parse(freshBlocks[i], nullptr, false);
    if (x != y)
      return "tree data block " + std::to_string(i) +
             " after the answer differs from a fresh rendering:\n  page:  " +
             viewBlocks[i].substr(0, 600) + "\n  fresh: " + freshBlocks[i].substr(0, 600);
  }
  return "";
}
