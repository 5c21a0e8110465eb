// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/server/Segments.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_set>

#include <kalvo/platform/web/AppForm.h>
#include <kalvo/platform/web/Html.h>
#include <kalvo/platform/web/TreeView.h>

namespace {
// Markers cannot be confused with markup: the framework writes no NUL byte, and a marker only
// counts where its segment placed one (see Compose).
constexpr std::string_view kTreeMark("\0T\0", 3);

// The tree's items the way the page carries them: the data block the browser builds rows from.
void AppendTreeContent(const TIWTreeView& tree, std::string& out) {
  out += "<script type=\"application/json\" class=\"iw-tree-data\">";
  tree.AppendItemsData(out);
  out += "</script>";
}

// A tree's shell without its generation attribute: the generation moves with the items.
std::uint64_t ShellHash(const std::string& text) {
  static constexpr std::string_view kGen = " data-iw-gen=\"";
  const std::size_t tagEnd = text.find('>');
  const std::size_t at = text.find(kGen);
  if (at == std::string::npos || at > tagEnd) return std::hash<std::string_view>()(text);
  const std::size_t end = text.find('"', at + kGen.size());
  std::string shell = text.substr(0, at) + text.substr(end + 1);
  return std::hash<std::string_view>()(shell);
}

// Whether an item is in the rendered items: neither it nor an ancestor filtered out.
bool Rendered(const TIWTreeViewItem* item) {
  for (; item; item = item->Parent())
    if (item->FilteredOut()) return false;
  return true;
}

int Level(const TIWTreeViewItem* item) {
  int level = 0;
  for (const TIWTreeViewItem* p = item->Parent(); p; p = p->Parent()) ++level;
  return level;
}
}  // namespace

void TIWRenderContext::AppendTreeData(const TIWTreeView& tree, std::string& out) {
  if (FSegments)
    FSegments->PlaceTreeItems(tree, out);
  else
    AppendTreeContent(tree, out);
}

TIWSegments::TIWSegments(TIWAppForm& form) : FForm(form), FContext(&form, *this) {
  FSegments.push_back(TSegment{"IWForm", std::string(), {}, nullptr, nullptr, 0});
  std::string text;
  FForm.AppendBody(FContext, text);
  FSegments[0].Text = std::move(text);
  std::unordered_set<std::string_view> names;
  for (TSegment& s : FSegments) {
    s.Hash = s.Tree ? ShellHash(s.Text) : std::hash<std::string_view>()(s.Text);
    if (!names.insert(s.Name).second) FDuplicates = true;
  }
}

void TIWSegments::Place(TIWRenderContext& ctx, TIWControl* c, std::string& out) {
  const std::size_t index = FSegments.size();
  FSegments.push_back(TSegment{c->Name(), std::string(), {}, c, nullptr, 0});
  FSegments[FCurrent].Children.push_back(index);
  // By name, not by position: a marker must read the same in the next rendering when nothing
  // about this child changed, whatever came and went before it.
  out += '\0';
  out += c->Name();
  out += '\0';
  std::string text;
  const std::size_t parent = FCurrent;
  FCurrent = index;
  c->Render(ctx, text);
  FCurrent = parent;
  FSegments[index].Text = std::move(text);
}

void TIWSegments::PlaceTreeItems(const TIWTreeView& tree, std::string& out) {
  TSegment& s = FSegments[FCurrent];
  // A tree rendered inside another control's segment (one without a name) keeps its items there.
  if (s.Control != &tree || s.Tree) {
    AppendTreeContent(tree, out);
    return;
  }
  s.Tree = static_cast<TIWTreeView*>(s.Control);
  out += kTreeMark;
}

void TIWSegments::AppendTreeItems(const TIWTreeView& tree, std::string& out) const {
  AppendTreeContent(tree, out);
}

void TIWSegments::Compose(std::size_t i, bool keeps, std::string& out,
                          std::vector<std::size_t>* kept) {
  const TSegment& s = FSegments[i];
  const std::string& t = s.Text;
  std::size_t next = 0, run = 0;
  for (std::size_t p = t.find('\0'); p != std::string::npos; p = t.find('\0', p)) {
    std::string_view rest(t.data() + p, t.size() - p);
    if (s.Tree && rest.substr(0, kTreeMark.size()) == kTreeMark) {
      out.append(t, run, p - run);
      AppendTreeItems(*s.Tree, out);
      p += kTreeMark.size();
      run = p;
      continue;
    }
    if (next < s.Children.size()) {
      const std::size_t child = s.Children[next];
      const std::string mark = '\0' + FSegments[child].Name + '\0';
      if (rest.substr(0, mark.size()) == mark) {
        out.append(t, run, p - run);
        ++next;
        if (keeps && !FChanged[child]) {
          out += "<iw-keep data-id=\"";
          AppendHTMLEscaped(out, FSegments[child].Name);
          out += "\"></iw-keep>";
          if (kept) kept->push_back(child);
        } else {
          Compose(child, keeps, out, kept);
        }
        p += mark.size();
        run = p;
        continue;
      }
    }
    ++p;
  }
  out.append(t, run, std::string::npos);
}

void TIWSegments::AppendWhole(std::string& out) {
  std::size_t size = 0;
  for (const TSegment& s : FSegments) {
    size += s.Text.size();
    if (s.Tree) size += s.Tree->RenderSizeHint();
  }
  out.reserve(out.size() + size);
  Compose(0, false, out, nullptr);
}

TIWAnswerOps TIWSegments::Changes(const TIWSentState& sent, long long page) {
  TIWAnswerOps ops;
  if (sent.Page != page || sent.Hashes.empty() || FDuplicates) {
    ops.WholeForm = true;
    std::string html;
    AppendWhole(html);
    ops.Replaces.emplace_back("IWForm", std::move(html));
    return ops;
  }
  FChanged.assign(FSegments.size(), false);
  for (std::size_t i = 0; i < FSegments.size(); ++i) {
    auto it = sent.Hashes.find(FSegments[i].Name);
    FChanged[i] = it == sent.Hashes.end() || it->second != FSegments[i].Hash;
  }
  Visit(0, ops);
  return ops;
}

void TIWSegments::Emit(std::size_t i, TIWAnswerOps& ops) {
  std::string html;
  std::vector<std::size_t> kept;
  Compose(i, true, html, &kept);
  if (i == 0) ops.WholeForm = true;
  ops.Replaces.emplace_back(FSegments[i].Name, std::move(html));
  for (std::size_t k : kept) Visit(k, ops);
}

void TIWSegments::Visit(std::size_t i, TIWAnswerOps& ops) {
  if (FChanged[i]) {
    Emit(i, ops);
    return;
  }
  const TSegment& s = FSegments[i];
  if (s.Tree && s.Tree->ItemsChanged()) {
    std::string op;
    AppendTreeItemsOp(*s.Tree, op);
    ops.Items.push_back(std::move(op));
  }
  for (std::size_t c : s.Children) Visit(c, ops);
}

void TIWSegments::MarkSent(TIWSentState& sent, long long page) const {
  sent.Page = page;
  sent.Hashes.clear();
  if (FDuplicates) return;  // no baseline: the next answer is the whole form again
  for (const TSegment& s : FSegments) {
    sent.Hashes[s.Name] = s.Hash;
    if (s.Tree) s.Tree->ItemsSent();
  }
}

void AppendTreeItemsOp(const TIWTreeView& tree, std::string& out) {
  const auto& logged = tree.LoggedItems();
  const auto& deleted = tree.DeletedNames();
  // Past a quarter of the tree, the whole copy is about as large and far simpler to apply.
  const std::size_t many = std::max<std::size_t>(64, static_cast<std::size_t>(tree.Count()) / 4);
  out += "{\"op\":\"items\",\"id\":";
  TIWPageWriter::AppendJsonString(out, tree.Name());
  if (tree.ItemsChangedWhole() || logged.size() + deleted.size() > many) {
    out += ",\"full\":";
    tree.AppendItemsData(out);
    out += '}';
    return;
  }
  out += ",\"gen\":" + std::to_string(tree.Generation()) + ",\"img\":";
  tree.AppendImageTable(out);
  if (!deleted.empty()) {
    out += ",\"del\":[";
    for (std::size_t i = 0; i < deleted.size(); ++i) {
      if (i) out += ',';
      TIWPageWriter::AppendJsonString(out, deleted[i]);
    }
    out += ']';
  }
  for (const unsigned char state : {TIWTreeViewItem::kLogSet, TIWTreeViewItem::kLogAdded}) {
    bool first = true;
    for (const TIWTreeViewItem* item : logged) {
      if (item->LogState() != state || !Rendered(item)) continue;
      out += first ? (state == TIWTreeViewItem::kLogSet ? ",\"set\":[" : ",\"add\":[") : ",";
      first = false;
      if (state == TIWTreeViewItem::kLogAdded) {
        out += '[';
        TIWPageWriter::AppendJsonString(out, item->Parent() ? item->Parent()->Name() : "");
        out += ',';
      }
      tree.AppendItemRecord(out, *item, Level(item));
      if (state == TIWTreeViewItem::kLogAdded) out += ']';
    }
    if (!first) out += ']';
  }
  out += '}';
}
