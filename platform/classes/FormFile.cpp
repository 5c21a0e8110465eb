// SPDX-License-Identifier: Apache-2.0
// The form file reader (text -> syntax tree -> components) and writer.
#include <kalvo/platform/classes/FormFile.h>

#include <memory>
#include <vector>

#include <kalvo/platform/classes/Collection.h>
#include <kalvo/platform/classes/Component.h>
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/classes/Resources.h>
#include <kalvo/platform/classes/StringList.h>
#include <kalvo/platform/classes/Utf8.h>

namespace {

// ---- syntax tree: the whole file is parsed before any component is touched, so that a syntax
// error leaves Root as it was and references can resolve against everything the file names.

struct Node;
struct Value;
struct Prop {
  std::string name;  // dotted as written
  std::unique_ptr<Value> value;
  int line = 0;
};
struct Value {
  enum Kind { Int, Float, String, Ident, Set, List, Items } kind = Int;
  std::string text;                      // Int, Float, String, Ident
  std::vector<std::string> elements;     // Set: names; List: strings
  std::vector<std::vector<Prop>> items;  // Items: each item's properties
  int line = 0;
};
struct Node {
  std::string name, className;
  int line = 0;
  std::vector<Prop> props;
  std::vector<Node> children;
};

// ---- lexer

struct Token {
  enum Kind { End, Ident, Int, Float, String, Symbol } kind = End;
  std::string text;  // String: the decoded value; Symbol: the character
  int line = 1;
};

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

class Lexer {
 public:
  Lexer(std::string_view text, std::string file) : FText(text), FFile(std::move(file)) { Next(); }

  const Token& Peek() const { return FTok; }
  Token Take() {
    Token t = FTok;
    Next();
    return t;
  }
  [[noreturn]] void Fail(int line, const std::string& what) const {
    throw EReadError(FFile + "(" + std::to_string(line) + "): " + what);
  }
  static std::string Describe(const Token& t) {
    switch (t.kind) {
      case Token::End:
        return "end of file";
      case Token::String:
        return "string";
      default:
        return "'" + t.text + "'";
    }
  }

 private:
  void Next() {
    SkipBlanks();
    FTok = Token{};
    FTok.line = FLine;
    if (FPos >= FText.size()) return;
    char c = FText[FPos];
    if (IsAlpha(c)) {
      std::size_t start = FPos;
      while (FPos < FText.size() &&
             (IsAlpha(FText[FPos]) || IsDigit(FText[FPos]) ||
              (FText[FPos] == '.' && FPos + 1 < FText.size() && IsAlpha(FText[FPos + 1]))))
        ++FPos;
      FTok.kind = Token::Ident;
      FTok.text = std::string(FText.substr(start, FPos - start));
    } else if (IsDigit(c) || c == '$' ||
               ((c == '-' || c == '+') && FPos + 1 < FText.size() &&
                (IsDigit(FText[FPos + 1]) || FText[FPos + 1] == '$'))) {
      Number();
    } else if (c == '\'' || c == '#') {
      String();
    } else {
      ++FPos;
      FTok.kind = Token::Symbol;
      FTok.text = std::string(1, c);
    }
  }

  void SkipBlanks() {
    while (FPos < FText.size()) {
      char c = FText[FPos];
      if (c == '\n') {
        ++FLine;
        ++FPos;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++FPos;
      } else {
        break;
      }
    }
  }

  void Number() {
    std::size_t start = FPos;
    if (FText[FPos] == '-' || FText[FPos] == '+') ++FPos;
    if (FText[FPos] == '$') {
      ++FPos;
      std::size_t digits = FPos;
      while (FPos < FText.size() && IsHex(FText[FPos])) ++FPos;
      if (FPos == digits)
        Fail(FLine, "Invalid number " + std::string(FText.substr(start, FPos - start)));
      FTok.kind = Token::Int;
    } else {
      FTok.kind = Token::Int;
      while (FPos < FText.size() && IsDigit(FText[FPos])) ++FPos;
      if (FPos + 1 < FText.size() && FText[FPos] == '.' && IsDigit(FText[FPos + 1])) {
        FTok.kind = Token::Float;
        ++FPos;
        while (FPos < FText.size() && IsDigit(FText[FPos])) ++FPos;
      }
      if (FPos < FText.size() && (FText[FPos] == 'e' || FText[FPos] == 'E')) {
        std::size_t mark = FPos++;
        if (FPos < FText.size() && (FText[FPos] == '+' || FText[FPos] == '-')) ++FPos;
        if (FPos < FText.size() && IsDigit(FText[FPos])) {
          FTok.kind = Token::Float;
          while (FPos < FText.size() && IsDigit(FText[FPos])) ++FPos;
        } else {
          FPos = mark;
        }
      }
    }
    if (FPos < FText.size() && (IsAlpha(FText[FPos]) || IsDigit(FText[FPos]))) {
      std::size_t end = FPos;
      while (end < FText.size() && (IsAlpha(FText[end]) || IsDigit(FText[end]))) ++end;
      Fail(FLine, "Invalid number " + std::string(FText.substr(start, end - start)));
    }
    FTok.text = std::string(FText.substr(start, FPos - start));
  }

  // Quoted parts and #nn character codes written next to each other form one string.
  void String() {
    FTok.kind = Token::String;
    while (FPos < FText.size()) {
      char c = FText[FPos];
      if (c == '\'') {
        ++FPos;
        while (true) {
          if (FPos >= FText.size() || FText[FPos] == '\n' || FText[FPos] == '\r')
            Fail(FLine, "Unterminated string");
          if (FText[FPos] == '\'') {
            if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
              FTok.text += '\'';
              FPos += 2;
              continue;
            }
            ++FPos;
            break;
          }
          FTok.text += FText[FPos++];
        }
      } else if (c == '#') {
        ++FPos;
        std::size_t start = FPos;
        unsigned long cp = 0;
        bool hex = FPos < FText.size() && FText[FPos] == '$';
        if (hex) ++start, ++FPos;
        while (FPos < FText.size() && (hex ? IsHex(FText[FPos]) : IsDigit(FText[FPos]))) ++FPos;
        std::string digits(FText.substr(start, FPos - start));
        if (digits.empty() || digits.size() > 7) Fail(FLine, "Invalid character code #" + digits);
        cp = std::stoul(digits, nullptr, hex ? 16 : 10);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
          Fail(FLine, "Invalid character code #" + digits);
        AppendUtf8(FTok.text, static_cast<char32_t>(cp));
      } else {
        break;
      }
    }
  }

  std::string_view FText;
  std::string FFile;
  std::size_t FPos = 0;
  int FLine = 1;
  Token FTok;
};

// ---- parser

class Parser {
 public:
  Parser(std::string_view text, std::string file) : L(text, std::move(file)) {}

  Node ParseFile() {
    Node root = ParseObject();
    if (L.Peek().kind != Token::End)
      L.Fail(L.Peek().line, "Expected end of file but found " + Lexer::Describe(L.Peek()));
    return root;
  }

 private:
  static bool IsWord(const Token& t, const char* word) {
    return t.kind == Token::Ident && SameText(t.text, word);
  }
  Token ExpectIdent(const char* what) {
    if (L.Peek().kind != Token::Ident || L.Peek().text.find('.') != std::string::npos)
      L.Fail(L.Peek().line, std::string(what) + " expected but found " + Lexer::Describe(L.Peek()));
    return L.Take();
  }
  void ExpectSymbol(char c) {
    if (L.Peek().kind != Token::Symbol || L.Peek().text[0] != c)
      L.Fail(L.Peek().line,
             std::string("'") + c + "' expected but found " + Lexer::Describe(L.Peek()));
    L.Take();
  }
  bool AtSymbol(char c) const { return L.Peek().kind == Token::Symbol && L.Peek().text[0] == c; }

  Node ParseObject() {
    const Token& head = L.Peek();
    if (!IsWord(head, "object") && !IsWord(head, "inherited") && !IsWord(head, "inline"))
      L.Fail(head.line, "'object' expected but found " + Lexer::Describe(head));
    Node node;
    node.line = L.Take().line;
    Token first = ExpectIdent("Identifier");
    if (AtSymbol(':')) {
      L.Take();
      node.name = first.text;
      node.className = ExpectIdent("Class name").text;
    } else {
      node.className = first.text;
    }
    while (true) {
      const Token& t = L.Peek();
      if (IsWord(t, "end")) {
        L.Take();
        return node;
      }
      if (IsWord(t, "object") || IsWord(t, "inherited") || IsWord(t, "inline")) {
        node.children.push_back(ParseObject());
        continue;
      }
      if (t.kind != Token::Ident) L.Fail(t.line, "'end' expected but found " + Lexer::Describe(t));
      node.props.push_back(ParseProp());
    }
  }

  Prop ParseProp() {
    Prop p;
    Token name = L.Take();
    p.name = name.text;
    p.line = name.line;
    ExpectSymbol('=');
    p.value = ParseValue();
    return p;
  }

  std::unique_ptr<Value> ParseValue() {
    auto v = std::make_unique<Value>();
    Token t = L.Take();
    v->line = t.line;
    switch (t.kind) {
      case Token::Int:
        v->kind = Value::Int;
        v->text = t.text;
        return v;
      case Token::Float:
        v->kind = Value::Float;
        v->text = t.text;
        return v;
      case Token::Ident:
        v->kind = Value::Ident;
        v->text = t.text;
        return v;
      case Token::String:
        v->kind = Value::String;
        v->text = JoinString(t.text);
        return v;
      case Token::End:
        L.Fail(t.line, "Value expected but found end of file");
      case Token::Symbol:
        break;
    }
    char c = t.text[0];
    if (c == '[') {
      v->kind = Value::Set;
      if (!AtSymbol(']')) {
        while (true) {
          v->elements.push_back(ExpectIdent("Identifier").text);
          if (AtSymbol(']')) break;
          ExpectSymbol(',');
        }
      }
      L.Take();
    } else if (c == '(') {
      v->kind = Value::List;
      while (!AtSymbol(')')) {
        if (L.Peek().kind != Token::String)
          L.Fail(L.Peek().line, "String expected but found " + Lexer::Describe(L.Peek()));
        v->elements.push_back(JoinString(L.Take().text));
      }
      L.Take();
    } else if (c == '<') {
      v->kind = Value::Items;
      while (!AtSymbol('>')) {
        if (!IsWord(L.Peek(), "item"))
          L.Fail(L.Peek().line, "'item' expected but found " + Lexer::Describe(L.Peek()));
        L.Take();
        std::vector<Prop> props;
        while (!IsWord(L.Peek(), "end")) {
          if (L.Peek().kind != Token::Ident)
            L.Fail(L.Peek().line, "'end' expected but found " + Lexer::Describe(L.Peek()));
          props.push_back(ParseProp());
        }
        L.Take();
        v->items.push_back(std::move(props));
      }
      L.Take();
    } else {
      L.Fail(t.line, "Value expected but found " + Lexer::Describe(t));
    }
    return v;
  }

  std::string JoinString(std::string s) {
    while (AtSymbol('+')) {
      L.Take();
      if (L.Peek().kind != Token::String)
        L.Fail(L.Peek().line, "String expected but found " + Lexer::Describe(L.Peek()));
      s += L.Take().text;
    }
    return s;
  }

 public:
  Lexer L;
};

}  // namespace

// ---- applying the tree

class TFormReader {
 public:
  TFormReader(TComponent* root, std::string file, bool design = false)
      : FRoot(root), FFile(std::move(file)), FDesign(design) {}

  void Read(const Node& top) {
    const TClassInfo* cls = &FRoot->ClassInfo();
    while (cls && !SameText(cls->Name, top.className)) cls = cls->Parent;
    if (!cls && !FDesign)
      Fail(top.line, "Class " + top.className + " does not match root " + FRoot->ClassName());
    FRoot->FComponentState.Include(csLoading);
    FRoot->FComponentState.Include(csReading);
    try {
      if (!top.name.empty() && top.name != FRoot->Name())
        Guard(top.line, [&] { FRoot->SetName(top.name); });
      ApplyProps(FRoot, FRoot, top.props);
      for (const Node& child : top.children) ReadChild(child, FRoot);
      for (const Reference& r : FReferences) Resolve(r);
    } catch (...) {
      Undo();
      throw;
    }
    for (TComponent* c : FCreated) c->FComponentState.Exclude(csReading);
    FRoot->FComponentState.Exclude(csReading);
    for (TComponent* c : FCreated) {
      c->Loaded();
      c->SetLoading(false);
    }
    FRoot->Loaded();
    FRoot->SetLoading(false);
  }

 private:
  struct Reference {
    TObject* obj;
    const TPropInfo* prop;
    std::string name, path;
    int line;
  };

  [[noreturn]] void Fail(int line, const std::string& what) const {
    throw EReadError(FFile + "(" + std::to_string(line) + "): " + what);
  }
  // Failures of the class library become read errors at the line that caused them.
  template <class F>
  void Guard(int line, F&& f) {
    try {
      f();
    } catch (const EReadError&) {
      throw;
    } catch (const Exception& e) {
      Fail(line, e.Message());
    }
  }

  void Undo() {
    for (const TFieldInfo* f : FBoundFields) f->Set(FRoot, nullptr);
    for (auto it = FCreated.rbegin(); it != FCreated.rend(); ++it) delete *it;
    FCreated.clear();
    FRoot->FComponentState.Exclude(csReading);
    FRoot->FComponentState.Exclude(csLoading);
  }

  void ReadChild(const Node& node, TComponent* parent) {
    const TClassInfo* cls = TClassRegistry::Find(node.className);
    if (!cls) Fail(node.line, "Class " + node.className + " not found");
    if (!cls->InheritsFrom(TComponent::StaticClassInfo()))
      Fail(node.line, "Class " + node.className + " is not a component");
    if (!cls->Create) Fail(node.line, "Class " + node.className + " can't be created");
    if (!node.name.empty() && FRoot->FindComponent(node.name))
      Fail(node.line, "A component named " + node.name + " already exists.");
    auto* c = static_cast<TComponent*>(cls->Create(FRoot));
    if (c->Owner() != FRoot) FRoot->InsertComponent(c);
    FCreated.push_back(c);
    c->FComponentState.Include(csLoading);
    c->FComponentState.Include(csReading);
    Guard(node.line, [&] {
      c->SetName(node.name);
      if (parent != FRoot) c->SetParentComponent(parent);
      if (const TFieldInfo* f =
              node.name.empty() ? nullptr : FRoot->ClassInfo().FindField(node.name)) {
        f->Set(FRoot, c);
        FBoundFields.push_back(f);
      }
    });
    ApplyProps(c, c, node.props);
    for (const Node& child : node.children) ReadChild(child, c);
  }

  void ApplyProps(TObject* obj, TComponent* component, const std::vector<Prop>& props) {
    for (const Prop& p : props) ApplyProp(obj, component, p);
  }

  void ApplyProp(TObject* obj, TComponent* component, const Prop& p) {
    // Walk the dotted path through sub-objects: Font.Size, Lines.Strings.
    TObject* target = obj;
    std::string_view rest = p.name;
    const TPropInfo* prop = nullptr;
    while (true) {
      std::size_t dot = rest.find('.');
      std::string_view part = rest.substr(0, dot);
      prop = target->ClassInfo().FindProperty(part);
      if (!prop) Fail(p.line, "Property " + p.name + " does not exist");
      if (dot == std::string_view::npos) break;
      if (prop->Kind != TTypeKind::tkClass || !prop->GetObject(target))
        Fail(p.line, "Property " + p.name + " does not exist");
      // "Lines.Strings = ( ... )", the classic way of writing a string list property.
      if (SameText(rest.substr(dot + 1), "Strings") &&
          dynamic_cast<TStringList*>(prop->GetObject(target)))
        break;
      target = prop->GetObject(target);
      rest = rest.substr(dot + 1);
    }
    const Value& v = *p.value;
    auto invalid = [&](const std::string& detail = {}) {
      Fail(p.line, "Invalid value for property " + p.name + (detail.empty() ? "" : ": " + detail));
    };
    switch (prop->Kind) {
      case TTypeKind::tkMethod:
        if (v.kind != Value::Ident) invalid();
        if (FDesign) {
          // The designed class's code does not run in the designer: the handler stays a name.
          if (component && target == component) component->SetMethodName(prop->Name, v.text);
          return;
        }
        Guard(p.line, [&] { SetMethodProp(target, prop->Name, FRoot, v.text); });
        return;
      case TTypeKind::tkComponent:
        if (v.kind != Value::Ident) invalid();
        if (!prop->SetObject) Fail(p.line, "Property " + p.name + " is read-only");
        FReferences.push_back({target, prop, v.text, p.name, p.line});
        return;
      case TTypeKind::tkClass: {
        TObject* sub = prop->GetObject(target);
        if (auto* list = dynamic_cast<TStringList*>(sub); list && v.kind == Value::List) {
          list->Clear();
          for (const std::string& s : v.elements) list->Add(s);
          return;
        }
        if (auto* col = dynamic_cast<TCollection*>(sub); col && v.kind == Value::Items) {
          col->Clear();
          for (const auto& itemProps : v.items) {
            TCollectionItem* item = col->Add();
            ApplyProps(item, component, itemProps);
          }
          return;
        }
        invalid();
      }
      default:
        break;
    }
    std::string text;
    switch (v.kind) {
      case Value::Int:
        if (prop->Kind != TTypeKind::tkInteger && prop->Kind != TTypeKind::tkFloat) invalid();
        text = v.text;
        break;
      case Value::Float:
        if (prop->Kind != TTypeKind::tkFloat) invalid();
        text = v.text;
        break;
      case Value::String:
        if (prop->Kind != TTypeKind::tkString) invalid();
        text = v.text;
        break;
      case Value::Ident:
        if (prop->Kind == TTypeKind::tkString || prop->Kind == TTypeKind::tkSet ||
            prop->Kind == TTypeKind::tkFloat)
          invalid();
        text = v.text;
        break;
      case Value::Set: {
        if (prop->Kind != TTypeKind::tkSet) invalid();
        text = "[";
        for (std::size_t i = 0; i < v.elements.size(); ++i) text += (i ? "," : "") + v.elements[i];
        text += "]";
        break;
      }
      default:
        invalid();
    }
    if (!prop->SetText) Fail(p.line, "Property " + p.name + " is read-only");
    try {
      prop->SetText(target, text);
    } catch (const EConvertError& e) {
      invalid(e.Message());
    }
  }

  void Resolve(const Reference& r) {
    TComponent* found = nullptr;
    if (!SameText(r.name, "nil")) {
      found = SameText(FRoot->Name(), r.name) ? FRoot : FRoot->FindComponent(r.name);
      if (!found) Fail(r.line, "Component " + r.name + " not found");
    }
    Guard(r.line, [&] { r.prop->SetObject(r.obj, found); });
  }

  TComponent* FRoot;
  std::string FFile;
  bool FDesign = false;
  std::vector<TComponent*> FCreated;
  std::vector<const TFieldInfo*> FBoundFields;
  std::vector<Reference> FReferences;
};

void ReadComponentFromText(TComponent* Root, std::string_view text, std::string_view fileName) {
  Parser parser(text, std::string(fileName));
  Node top = parser.ParseFile();
  TFormReader(Root, std::string(fileName)).Read(top);
}

std::string ReadComponentForDesign(TComponent* Root, std::string_view text,
                                   std::string_view fileName) {
  Parser parser(text, std::string(fileName));
  Node top = parser.ParseFile();
  TFormReader(Root, std::string(fileName), true).Read(top);
  return top.className;
}

void ReadComponentResource(TComponent* Root, std::string_view resourceName) {
  const TResource& r = GetResource(resourceName);
  ReadComponentFromText(Root, r.Data, r.Name);
}

// ---- writer

namespace {

std::string Quote(std::string_view s) {
  if (s.empty()) return "''";
  std::string out;
  bool open = false;
  for (char ch : s) {
    auto u = static_cast<unsigned char>(ch);
    if (u < 32 || u == 127) {
      if (open) out += '\'';
      open = false;
      out += '#' + std::to_string(u);
      continue;
    }
    // Bytes from 128 up (UTF-8 sequences) are written as they are, so they read back unchanged.
    if (!open) out += '\'';
    open = true;
    if (ch == '\'') out += '\'';
    out += ch;
  }
  if (open) out += '\'';
  return out;
}

class Writer {
 public:
  explicit Writer(const TComponent* root, std::string rootClass = {})
      : FRoot(root), FRootClass(std::move(rootClass)), FDesign(!FRootClass.empty()) {}

  std::string Write() {
    WriteObject(FRoot, 0);
    return std::move(FOut);
  }

 private:
  void Line(int indent, const std::string& text) {
    FOut.append(static_cast<std::size_t>(indent), ' ');
    FOut += text;
    FOut += '\n';
  }

  void WriteObject(const TComponent* c, int indent) {
    // An object line without a name is how the reader takes an unnamed component.
    const std::string cls = c == FRoot && FDesign ? FRootClass : c->ClassName();
    Line(indent, "object " + (c->Name().empty() ? cls : c->Name() + ": " + cls));
    WriteProps(c, "", indent + 2);
    // GetChildren is not const only because overrides may build lists; writing changes nothing.
    auto* self = const_cast<TComponent*>(c);
    self->GetChildren([&](TComponent* child) { WriteObject(child, indent + 2); },
                      const_cast<TComponent*>(FRoot));
    Line(indent, "end");
  }

  void WriteProps(const TObject* obj, const std::string& prefix, int indent) {
    static const TPropInfo* const nameProp = TComponent::StaticClassInfo().FindProperty("Name");
    auto* component = dynamic_cast<const TComponent*>(obj);
    for (const TPropInfo* p : obj->ClassInfo().AllProperties()) {
      if (p == nameProp) continue;  // the object line carries it
      // At design time events are names only (ReadComponentForDesign), never bound handlers.
      bool designEvent = FDesign && p->Kind == TTypeKind::tkMethod;
      if (!designEvent && !IsStoredProp(obj, *p)) continue;
      std::string name = prefix + p->Name;
      switch (p->Kind) {
        case TTypeKind::tkClass: {
          const TObject* sub = p->GetObject(obj);
          if (!sub) break;
          if (auto* list = dynamic_cast<const TStringList*>(sub)) {
            if (list->Count() == 0) break;
            Line(indent, name + ".Strings = (");
            for (int i = 0; i < list->Count(); ++i)
              Line(indent + 2, Quote(list->Strings(i)) + (i + 1 == list->Count() ? ")" : ""));
          } else if (auto* col = dynamic_cast<const TCollection*>(sub)) {
            if (col->Count() == 0) break;
            Line(indent, name + " = <");
            for (int i = 0; i < col->Count(); ++i) {
              Line(indent + 2, "item");
              WriteProps(col->Items(i), "", indent + 4);
              Line(indent + 2, i + 1 == col->Count() ? "end>" : "end");
            }
          } else {
            WriteProps(sub, name + ".", indent);
          }
          break;
        }
        case TTypeKind::tkMethod: {
          if (!component) break;
          auto it = component->MethodNames().find(p->Name);
          if (it != component->MethodNames().end()) Line(indent, name + " = " + it->second);
          break;
        }
        case TTypeKind::tkComponent: {
          auto* ref = dynamic_cast<const TComponent*>(p->GetObject(obj));
          if (ref && !ref->Name().empty()) Line(indent, name + " = " + ref->Name());
          break;
        }
        case TTypeKind::tkString:
          Line(indent, name + " = " + Quote(p->GetText(obj)));
          break;
        case TTypeKind::tkSet: {
          std::string t = p->GetText(obj), out;
          for (char ch : t) {
            out += ch;
            if (ch == ',') out += ' ';
          }
          Line(indent, name + " = " + out);
          break;
        }
        default:
          Line(indent, name + " = " + p->GetText(obj));
      }
    }
  }

  const TComponent* FRoot;
  std::string FRootClass;
  bool FDesign = false;
  std::string FOut;
};

}  // namespace

std::string WriteComponentToText(const TComponent* Root) { return Writer(Root).Write(); }

std::string WriteComponentForDesign(const TComponent* Root, std::string_view rootClassName) {
  return Writer(Root, std::string(rootClassName)).Write();
}
