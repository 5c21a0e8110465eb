// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/Control.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/classes/Utf8.h>
#include <kalvo/platform/web/AppForm.h>
#include <kalvo/platform/web/Html.h>
#include <kalvo/platform/web/server/RenderContext.h>
#include <kalvo/platform/web/server/Segments.h>

KALVO_PUBLISH(TIWFont) {
  c.Property("Name", &TIWFont::Name, &TIWFont::SetName);
  c.Property("Size", &TIWFont::Size, &TIWFont::SetSize);
  c.Property("Style", &TIWFont::Style, &TIWFont::SetStyle);
  c.ColorProperty("Color", &TIWFont::Color, &TIWFont::SetColor, clNone);
}

void TIWFont::Assign(const TPersistent* Source) {
  if (auto* f = dynamic_cast<const TIWFont*>(Source)) {
    FName = f->FName;
    FSize = f->FSize;
    FStyle = f->FStyle;
    FColor = f->FColor;
    return;
  }
  TPersistent::Assign(Source);
}

std::string TIWFont::CSS() const {
  std::string css;
  if (!FName.empty()) {
    // A font name is an identifier-like word list; anything that could leave the declaration is
    // dropped rather than escaped, because CSS escaping rules differ from HTML's.
    std::string safe;
    for (char ch : FName)
      if (std::isalnum(static_cast<unsigned char>(ch)) || ch == ' ' || ch == '-' || ch == '_')
        safe += ch;
    // Where the named font is missing, the framework's stack (IWStyle.css) stands in with a font
    // of matching metrics, so that captions still fit the boxes a layout gives them.
    if (!safe.empty()) css += "font-family:'" + safe + "',var(--iw-sans,sans-serif);";
  }
  if (FSize > 0) css += "font-size:" + std::to_string(FSize) + "pt;";
  if (FStyle.Contains(fsBold)) css += "font-weight:bold;";
  if (FStyle.Contains(fsItalic)) css += "font-style:italic;";
  if (FStyle.Contains(fsUnderline) && FStyle.Contains(fsStrikeOut))
    css += "text-decoration:underline line-through;";
  else if (FStyle.Contains(fsUnderline))
    css += "text-decoration:underline;";
  else if (FStyle.Contains(fsStrikeOut))
    css += "text-decoration:line-through;";
  if (FColor != clNone) css += "color:" + ColorToHTML(FColor) + ";";
  return css;
}

KALVO_PUBLISH(TIWControl) {
  c.Property("Left", &TIWControl::Left, &TIWControl::SetLeft);
  c.Property("Top", &TIWControl::Top, &TIWControl::SetTop);
  c.Property("Width", &TIWControl::Width, &TIWControl::SetWidth);
  c.Property("Height", &TIWControl::Height, &TIWControl::SetHeight);
  c.Property("Visible", &TIWControl::Visible, &TIWControl::SetVisible, true);
  c.Property("Enabled", &TIWControl::Enabled, &TIWControl::SetEnabled, true);
  c.Property("Anchors", &TIWControl::Anchors, &TIWControl::SetAnchors, TAnchors{akLeft, akTop});
  c.Property("Font", &TIWControl::Font);
  c.ColorProperty("Color", &TIWControl::Color, &TIWControl::SetColor, clNone);
  c.Property("Hint", &TIWControl::Hint, &TIWControl::SetHint);
  c.Property("TabOrder", &TIWControl::TabOrder, &TIWControl::SetTabOrder, -1);
  c.Property("ScriptEvents", &TIWControl::ScriptEvents);
}

TIWControl::TIWControl(TComponent* AOwner) : TComponent(AOwner) {}

TIWControl::~TIWControl() {
  for (TIWControl* child : FChildren) child->FParent = nullptr;
  FChildren.clear();
  SetParent(nullptr);
}

void TIWControl::SetParent(TIWControl* Value) {
  if (Value == FParent) return;
  if (Value && !Value->IsContainer())
    throw EComponentError(Value->ClassName() + " can't hold controls");
  for (TIWControl* p = Value; p; p = p->FParent)
    if (p == this) throw EComponentError("A control can't contain itself");
  if (FParent) {
    auto& v = FParent->FChildren;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  FParent = Value;
  if (FParent) FParent->FChildren.push_back(this);
}

TIWAppForm* TIWControl::Form() const {
  for (TComponent* o = Owner(); o; o = o->Owner())
    if (auto* f = dynamic_cast<TIWAppForm*>(o)) return f;
  return nullptr;
}

TComponent* TIWControl::GetParentComponent() const {
  if (FParent) return FParent;
  return Form();
}

void TIWControl::SetParentComponent(TComponent* Value) {
  auto* c = dynamic_cast<TIWControl*>(Value);
  if (Value && !c && !dynamic_cast<TIWAppForm*>(Value))
    throw EComponentError(Value->ClassName() + " can't hold controls");
  SetParent(c);
}

void TIWControl::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent*) {
  for (TIWControl* child : FChildren) Proc(child);
}

std::string TIWControl::ScriptEvent(const std::string& eventName) const {
  for (const std::string& line : FScriptEvents.Items()) {
    auto eq = line.find('=');
    if (eq != std::string::npos && SameText(line.substr(0, eq), eventName))
      return line.substr(eq + 1);
  }
  return "";
}

void TIWControl::SetScriptEvent(const std::string& eventName, const std::string& script) {
  for (int i = 0; i < FScriptEvents.Count(); ++i) {
    const std::string& line = FScriptEvents[i];
    auto eq = line.find('=');
    if (eq != std::string::npos && SameText(line.substr(0, eq), eventName)) {
      if (script.empty())
        FScriptEvents.Delete(i);
      else
        FScriptEvents.SetStrings(i, eventName + "=" + script);
      return;
    }
  }
  if (!script.empty()) FScriptEvents.Add(eventName + "=" + script);
}

bool TIWControl::IsShown() const {
  for (const TIWControl* c = this; c; c = c->FParent)
    if (!c->FVisible) return false;
  return true;
}

bool TIWControl::IsEnabledOnPage() const {
  for (const TIWControl* c = this; c; c = c->FParent)
    if (!c->FEnabled) return false;
  return true;
}

bool TIWControl::HandlesEvent(const std::string&) const { return false; }
void TIWControl::DispatchEvent(const std::string&, TIWTreeViewItem*, TStringList*) {}
bool TIWControl::CheckValue(const nlohmann::json&) const { return false; }
void TIWControl::ApplyValue(const nlohmann::json&) {}
nlohmann::json TIWControl::ShownValue() const { return nullptr; }

void TIWControl::RenderOpenAttributes(TIWRenderContext& ctx, std::string& out,
                                      const std::string& cssClass, const std::string& extraStyle,
                                      bool disabledAttribute) const {
  out += " id=\"";
  AppendHTMLEscaped(out, Name());
  out += "\" class=\"";
  out += cssClass;
  out += "\" style=\"position:absolute;";
  out += PositionCSS();
  if (FColor != clNone) out += "background-color:" + ColorToHTML(FColor) + ";";
  std::string style = FFont.CSS() + extraStyle;
  AppendHTMLEscaped(out, style);
  out += '"';
  if (ctx.ShowHint() && !FHint.empty()) {
    out += " title=\"";
    AppendHTMLEscaped(out, FHint);
    out += '"';
  }
  if (disabledAttribute && !IsEnabledOnPage()) out += " disabled";
}

namespace {
// One axis of a control's place: its start edge, its far edge, or both (then no size), written
// as edges and size apart so that the style reads left, top, right, bottom, width, height.
struct TAxis {
  std::string Edges, Far, Size;
};
TAxis AxisCSS(bool start, bool end, int pos, int size, int container, const char* startName,
              const char* endName, const char* sizeName) {
  // Without a known container size the far edge has nothing to keep its distance to.
  if (container <= 0) end = false;
  if (!start && !end) start = true;  // a control anchored to neither edge keeps its place
  auto px = [](int v) { return std::to_string(v) + "px;"; };
  TAxis axis;
  if (start) axis.Edges = std::string(startName) + ":" + px(pos);
  if (end) axis.Far = std::string(endName) + ":" + px(std::max(0, container - pos - size));
  if (!(start && end) && size > 0) axis.Size = std::string(sizeName) + ":" + px(size);
  return axis;
}
}  // namespace

std::string TIWControl::PositionCSS() const {
  int cw = 0, ch = 0;
  if (FParent) {
    cw = FParent->ClientWidth();
    ch = FParent->ClientHeight();
  } else if (const TIWAppForm* form = Form()) {
    cw = form->Width();
    ch = form->Height();
  }
  const TAxis h = AxisCSS(FAnchors.Contains(akLeft), FAnchors.Contains(akRight), FLeft, FWidth, cw,
                          "left", "right", "width");
  const TAxis v = AxisCSS(FAnchors.Contains(akTop), FAnchors.Contains(akBottom), FTop, FHeight, ch,
                          "top", "bottom", "height");
  return h.Edges + v.Edges + h.Far + v.Far + h.Size + v.Size;
}

std::string TIWControl::LabelledByAttribute(TIWRenderContext& ctx) const {
  const TIWControl* label = ctx.LabelOf(this);
  return label ? " aria-labelledby=\"" + HTMLEscape(label->Name()) + "\"" : std::string();
}

std::string TIWControl::ConfirmAttribute(TIWRenderContext& ctx) const {
  std::string script = ScriptEvent("onClick");
  if (script.empty()) return "";
  std::string message;
  if (!ParseConfirmScript(script, message)) {
    ctx.Warnings().push_back("script of " + Name() + ".onClick not supported, ignored");
    return "";
  }
  return " data-iw-confirm=\"" + HTMLEscape(message) + "\"";
}

namespace {
void SkipSpace(const std::string& s, std::size_t& i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
}
bool Word(const std::string& s, std::size_t& i, std::string_view w) {
  if (s.compare(i, w.size(), w) != 0) return false;
  i += w.size();
  return true;
}
// Four hex digits at s[i] as a UTF-16 code unit; false when they are not four hex digits.
bool ReadHex4(const std::string& s, std::size_t& i, char32_t& unit) {
  if (i + 4 > s.size()) return false;
  unit = 0;
  for (int k = 0; k < 4; ++k) {
    const char h = s[i++];
    if (!std::isxdigit(static_cast<unsigned char>(h))) return false;
    unit = unit * 16 + static_cast<char32_t>(std::isdigit(static_cast<unsigned char>(h))
                                                 ? h - '0'
                                                 : (std::tolower(h) - 'a' + 10));
  }
  return true;
}
}  // namespace

bool ParseConfirmScript(const std::string& script, std::string& message) {
  std::size_t i = 0;
  SkipSpace(script, i);
  if (!Word(script, i, "return")) return false;
  SkipSpace(script, i);
  if (!Word(script, i, "confirm")) return false;
  SkipSpace(script, i);
  if (!Word(script, i, "(")) return false;
  SkipSpace(script, i);
  if (i >= script.size() || (script[i] != '"' && script[i] != '\'')) return false;
  char quote = script[i++];
  std::string text;
  for (;;) {
    if (i >= script.size()) return false;
    char ch = script[i++];
    if (ch == quote) break;
    if (ch != '\\') {
      text += ch;
      continue;
    }
    if (i >= script.size()) return false;
    char e = script[i++];
    switch (e) {
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      case 'r':
        text += '\r';
        break;
      case 'u': {
        char32_t cp;
        if (!ReadHex4(script, i, cp)) return false;
        // Characters beyond the first plane come as a UTF-16 surrogate pair (JSON's escape);
        // the pair is one character. A surrogate without its partner stands for nothing and is
        // shown as the replacement character.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < script.size() && script[i] == '\\' &&
            script[i + 1] == 'u') {
          std::size_t j = i + 2;
          char32_t low;
          if (ReadHex4(script, j, low) && low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i = j;
          }
        }
        AppendUtf8(text, cp);
        break;
      }
      default:
        text += e;
    }
  }
  SkipSpace(script, i);
  if (!Word(script, i, ")")) return false;
  SkipSpace(script, i);
  if (i < script.size() && script[i] == ';') ++i;
  SkipSpace(script, i);
  if (i != script.size()) return false;
  message = text;
  return true;
}

// --- render context

TIWRenderContext::TIWRenderContext(TIWAppForm* form)
    : FForm(form),
      FRenderInvisible(form && form->RenderInvisibleControls()),
      FShowHint(!form || form->ShowHint()) {}

TIWRenderContext::TIWRenderContext(TIWAppForm* form, TIWSegments& segments)
    : TIWRenderContext(form) {
  FSegments = &segments;
}

bool TIWRenderContext::IsSent(const TIWControl* c) const {
  return c->Visible() || FRenderInvisible;
}

void TIWRenderContext::RenderControl(TIWControl* c, std::string& out) {
  const bool visible = c->Visible();
  if (!visible && !FRenderInvisible) return;
  // The hidden wrapper is the parent's markup: showing the control changes the parent.
  if (!visible) out += "<div class=\"iw-hidden\" hidden>";
  if (FSegments && !c->Name().empty())
    FSegments->Place(*this, c, out);
  else
    c->Render(*this, out);
  if (!visible) out += "</div>";
}

void TIWRenderContext::RenderChildren(const TIWControl* parent, std::string& out) {
  RenderControls(parent->Controls(), out);
}

std::vector<TIWControl*> TabOrdered(const std::vector<TIWControl*>& controls) {
  // Only the controls that have a tab order move, among the places they hold: a caption stays
  // right before the field it stands beside, whatever order the fields take.
  std::vector<TIWControl*> ordered;
  std::vector<std::size_t> places;
  for (std::size_t i = 0; i < controls.size(); ++i)
    if (controls[i]->TabOrder() >= 0) {
      places.push_back(i);
      ordered.push_back(controls[i]);
    }
  std::vector<TIWControl*> result = controls;
  if (ordered.size() < 2) return result;
  std::stable_sort(ordered.begin(), ordered.end(), [](const TIWControl* a, const TIWControl* b) {
    return a->TabOrder() < b->TabOrder();
  });
  for (std::size_t k = 0; k < places.size(); ++k) result[places[k]] = ordered[k];
  return result;
}

void TIWRenderContext::RenderControls(const std::vector<TIWControl*>& controls, std::string& out) {
  for (TIWControl* c : TabOrdered(controls)) RenderControl(c, out);
}
