// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/ide/FormMerge.h>

#include <map>
#include <vector>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/StringList.h>

namespace {

struct TTextProp {
  std::string Name;
  int First = 0, Last = 0;  // line range, inclusive
};

struct TTextBlock {
  std::string Name;
  std::string Parent;  // the enclosing object's key, empty for the root
  int Header = 0, End = 0;
  std::vector<TTextProp> Props;
};

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    lines.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

std::string Trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  std::size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

std::string Indent(const std::string& s) { return s.substr(0, s.find_first_not_of(" \t")); }

bool StartsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }
bool EndsWith(const std::string& s, std::string_view p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

class TFormText {
 public:
  explicit TFormText(std::string_view text) : Lines(SplitLines(text)) {
    int i = 0;
    while (i < static_cast<int>(Lines.size()) && Trim(Lines[i]).empty()) ++i;
    if (i >= static_cast<int>(Lines.size())) Fail("Object expected", i);
    i = ParseBlock(i, {});
  }

  std::vector<std::string> Lines;
  std::map<std::string, TTextBlock> Blocks;  // by lower-case name
  std::vector<std::string> Order;            // block names in file order

 private:
  [[noreturn]] void Fail(const std::string& what, int line) const {
    throw Exception(what + " at line " + std::to_string(line + 1));
  }

  int ParseBlock(int i, const std::string& parent) {
    const std::string header = Trim(Lines[i]);
    if (!StartsWith(header, "object ") && !StartsWith(header, "inherited ") &&
        !StartsWith(header, "inline "))
      Fail("Object expected", i);
    std::string rest = header.substr(header.find(' ') + 1);
    std::size_t colon = rest.find(':');
    TTextBlock b;
    b.Name = Trim(colon == std::string::npos ? std::string() : rest.substr(0, colon));
    b.Parent = parent;
    b.Header = i;
    ++i;
    while (true) {
      if (i >= static_cast<int>(Lines.size())) Fail("'end' expected", i);
      const std::string t = Trim(Lines[i]);
      if (t.empty()) {
        ++i;
      } else if (StartsWith(t, "object ") || StartsWith(t, "inherited ") ||
                 StartsWith(t, "inline ")) {
        i = ParseBlock(i, LowerCase(b.Name));
      } else if (t == "end") {
        b.End = i;
        break;
      } else {
        std::size_t eq = t.find(" =");
        if (eq == std::string::npos) Fail("Property expected", i);
        TTextProp p;
        p.Name = t.substr(0, eq);
        p.First = i;
        i = PropertyEnd(i, Trim(t.substr(eq + 2)));
        p.Last = i;
        b.Props.push_back(p);
        ++i;
      }
    }
    const std::string key = LowerCase(b.Name);
    if (Blocks.count(key)) Fail("Object " + b.Name + " appears twice", b.Header);
    Order.push_back(key);
    Blocks[key] = b;
    return i + 1;
  }

  // The last line of a value that starts on line i.
  int PropertyEnd(int i, const std::string& value) {
    auto line = [&](int k) {
      if (k >= static_cast<int>(Lines.size())) Fail("Unterminated value", i);
      return Trim(Lines[k]);
    };
    if (StartsWith(value, "(") && !EndsWith(value, ")")) {
      int k = i + 1;
      while (!EndsWith(line(k), ")")) ++k;
      return k;
    }
    if (StartsWith(value, "<") && !EndsWith(value, ">")) {
      int depth = 1, k = i;
      while (depth > 0) {
        const std::string t = line(++k);
        if (EndsWith(t, "<")) ++depth;
        if (t == "end>" || EndsWith(t, "end>")) --depth;
      }
      return k;
    }
    if (StartsWith(value, "{") && !EndsWith(value, "}")) {
      int k = i + 1;
      while (!EndsWith(line(k), "}")) ++k;
      return k;
    }
    int k = i;
    std::string t = value;
    while (EndsWith(t, "+")) t = line(++k);
    return k;
  }
};

const TTextProp* FindProp(const TTextBlock& b, const std::string& name) {
  for (const TTextProp& p : b.Props)
    if (SameText(p.Name, name)) return &p;
  return nullptr;
}

// The property's lines from the writer's text, re-indented for the original's object.
std::vector<std::string> LinesOf(const TFormText& t, const TTextProp& p,
                                 const std::string& indent) {
  std::vector<std::string> out;
  const std::string from = Indent(t.Lines[p.First]);
  for (int k = p.First; k <= p.Last; ++k) {
    const std::string& l = t.Lines[k];
    out.push_back(indent + (StartsWith(l, from) ? l.substr(from.size()) : Trim(l)));
  }
  return out;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

}  // namespace

std::string MergeFormText(std::string_view Original, std::string_view Before,
                          std::string_view After) {
  TFormText original(Original), before(Before), after(After);
  auto changed = [] { return Exception("The form's objects changed"); };
  for (const std::string& key : before.Order)
    if (!original.Blocks.count(key)) throw changed();
  // Objects kept keep their order among themselves; the others were added or removed.
  std::vector<std::string> keptBefore, keptAfter;
  for (const std::string& key : before.Order)
    if (after.Blocks.count(key)) keptBefore.push_back(key);
  for (const std::string& key : after.Order)
    if (before.Blocks.count(key)) keptAfter.push_back(key);
  if (keptBefore != keptAfter) throw changed();
  for (const std::string& key : keptBefore)
    if (before.Blocks.at(key).Parent != after.Blocks.at(key).Parent) throw changed();

  // Per original line: what replaces it (nullopt: keep), and lines inserted after it.
  const int n = static_cast<int>(original.Lines.size());
  std::vector<bool> removed(static_cast<std::size_t>(n), false);
  std::map<int, std::vector<std::string>> replaced, inserted, insertedBefore;

  // A removed object takes its lines with it, the objects inside it too (which must be gone as
  // well: a kept one would lose its text).
  for (const std::string& key : before.Order) {
    if (after.Blocks.count(key)) continue;
    const TTextBlock& ob = original.Blocks.at(key);
    for (const std::string& kept : keptBefore) {
      const int at = original.Blocks.at(kept).Header;
      if (at > ob.Header && at < ob.End) throw changed();
    }
    for (int k = ob.Header; k <= ob.End; ++k) removed[static_cast<std::size_t>(k)] = true;
  }
  // An added object goes, in the writer's text, at the end of the object that holds it; one
  // inside another added object comes with that one.
  for (const std::string& key : after.Order) {
    if (before.Blocks.count(key)) continue;
    const TTextBlock& ab = after.Blocks.at(key);
    if (ab.Parent.empty() || !before.Blocks.count(ab.Parent)) {
      if (ab.Parent.empty()) throw changed();
      continue;
    }
    const TTextBlock& parent = original.Blocks.at(ab.Parent);
    const std::string indent = Indent(original.Lines[parent.Header]) + "  ";
    const std::string from = Indent(after.Lines[ab.Header]);
    auto& list = insertedBefore[parent.End];
    for (int k = ab.Header; k <= ab.End; ++k) {
      const std::string& l = after.Lines[k];
      list.push_back(indent + (StartsWith(l, from) ? l.substr(from.size()) : Trim(l)));
    }
  }

  for (const std::string& key : keptBefore) {
    const TTextBlock& ob = original.Blocks.at(key);
    const TTextBlock& bb = before.Blocks.at(key);
    const TTextBlock& ab = after.Blocks.at(key);
    const std::string indent = ob.Props.empty() ? Indent(original.Lines[ob.Header]) + "  "
                                                : Indent(original.Lines[ob.Props[0].First]);
    auto textOf = [](const TFormText& t, const TTextProp* p) {
      std::string s;
      if (p)
        for (int k = p->First; k <= p->Last; ++k) s += Trim(t.Lines[k]) + "\n";
      return s;
    };
    std::vector<std::string> names;
    for (const TTextProp& p : bb.Props) names.push_back(p.Name);
    for (const TTextProp& p : ab.Props)
      if (!FindProp(bb, p.Name)) names.push_back(p.Name);
    for (const std::string& name : names) {
      const TTextProp* bp = FindProp(bb, name);
      const TTextProp* ap = FindProp(ab, name);
      if (textOf(before, bp) == textOf(after, ap)) continue;
      const TTextProp* op = FindProp(ob, name);
      if (op) {
        for (int k = op->First; k <= op->Last; ++k) removed[static_cast<std::size_t>(k)] = true;
        if (ap) replaced[op->First] = LinesOf(after, *ap, indent);
      } else if (ap) {
        int at = ob.Props.empty() ? ob.Header : ob.Props.back().Last;
        auto lines = LinesOf(after, *ap, indent);
        auto& list = inserted[at];
        list.insert(list.end(), lines.begin(), lines.end());
      }
    }
  }

  std::string out;
  for (int k = 0; k < n; ++k) {
    if (auto it = insertedBefore.find(k); it != insertedBefore.end()) out += Join(it->second);
    if (auto it = replaced.find(k); it != replaced.end()) out += Join(it->second);
    if (!removed[static_cast<std::size_t>(k)])
      out += original.Lines[static_cast<std::size_t>(k)] + "\n";
    if (auto it = inserted.find(k); it != inserted.end()) out += Join(it->second);
  }
  // The original's last line may lack its newline; keep it so.
  if (!Original.empty() && Original.back() != '\n' && !out.empty()) out.pop_back();
  return out;
}
