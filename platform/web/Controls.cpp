// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/Controls.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/web/AppForm.h>
#include <kalvo/platform/web/Html.h>
#include <kalvo/platform/web/server/RenderContext.h>

namespace {
// The event types a control declares to the client (space separated), e.g. data-iw-events="click".
std::string EventsAttribute(const TIWControl& c, std::initializer_list<const char*> types) {
  std::string list;
  for (const char* t : types)
    if (c.HandlesEvent(t)) {
      if (!list.empty()) list += ' ';
      list += t;
    }
  return list.empty() ? std::string() : " data-iw-events=\"" + list + "\"";
}
const char* BorderCSS(TIWBorderStyle s) {
  switch (s) {
    case bsSolid:
      return "solid";
    case bsDotted:
      return "dotted";
    case bsDashed:
      return "dashed";
    case bsInset:
      return "inset";
    case bsOutset:
      return "outset";
    default:
      return "none";
  }
}
}  // namespace

// --- TIWRegion

KALVO_PUBLISH(TIWRegion) {
  c.Property("BorderStyle", &TIWRegion::BorderStyle, &TIWRegion::SetBorderStyle);
  c.Property("BorderWidth", &TIWRegion::BorderWidth, &TIWRegion::SetBorderWidth, 1);
  c.ColorProperty("BorderColor", &TIWRegion::BorderColor, &TIWRegion::SetBorderColor, clBlack);
}

void TIWRegion::Render(TIWRenderContext& ctx, std::string& out) {
  std::string extra = "box-sizing:border-box;";
  if (FBorderStyle != bsNone)
    extra += "border:" + std::to_string(FBorderWidth) + "px " + BorderCSS(FBorderStyle) + " " +
             ColorToHTML(FBorderColor) + ";";
  out += "<div";
  RenderOpenAttributes(ctx, out, "iw-region", extra, false);
  out += ">";
  ctx.RenderChildren(this, out);
  out += "</div>";
}

// --- TIWTabPage / TIWTabControl

KALVO_PUBLISH(TIWTabPage) { c.Property("Title", &TIWTabPage::Title, &TIWTabPage::SetTitle); }

TIWTabControl* TIWTabPage::TabControl() const { return dynamic_cast<TIWTabControl*>(Parent()); }

int TIWTabPage::PageIndex() const {
  TIWTabControl* tc = TabControl();
  if (!tc) return -1;
  for (int i = 0; i < tc->PageCount(); ++i)
    if (tc->Pages(i) == this) return i;
  return -1;
}

int TIWTabPage::ClientWidth() const {
  const TIWTabControl* tc = TabControl();
  return tc ? std::max(0, tc->Width() - Left()) : Width();
}

int TIWTabPage::ClientHeight() const {
  const TIWTabControl* tc = TabControl();
  return tc ? std::max(0, tc->Height() - tc->TabHeight() - Top()) : Height();
}

void TIWTabPage::Render(TIWRenderContext& ctx, std::string& out) {
  TIWTabControl* tc = TabControl();
  int index = PageIndex();
  bool active = tc && tc->ActivePage() == index;
  // A page fills the tab control below its tabs; its own Left/Top shift it inside that area.
  out += "<div id=\"";
  AppendHTMLEscaped(out, Name());
  out += "\" class=\"iw-tabpage\" role=\"tabpanel\" aria-labelledby=\"";
  AppendHTMLEscaped(out, Name() + "_tab");
  out += "\" data-page=\"" + std::to_string(index) +
         "\" style=\"top:" + std::to_string((tc ? tc->TabHeight() : 0) + Top()) +
         "px;left:" + std::to_string(Left()) + "px;";
  if (Color() != clNone) out += "background-color:" + ColorToHTML(Color()) + ";";
  out += "\"";
  if (!active) out += " hidden";
  out += ">";
  ctx.RenderChildren(this, out);
  out += "</div>";
}

KALVO_PUBLISH(TIWTabControl) {
  c.Property("ActivePage", &TIWTabControl::ActivePage, &TIWTabControl::SetActivePage);
  c.Property("ActiveTabFont", &TIWTabControl::ActiveTabFont);
  c.Property("InactiveTabFont", &TIWTabControl::InactiveTabFont);
  c.ColorProperty("ActiveTabColor", &TIWTabControl::ActiveTabColor,
                  &TIWTabControl::SetActiveTabColor, clWhite);
  c.ColorProperty("InactiveTabColor", &TIWTabControl::InactiveTabColor,
                  &TIWTabControl::SetInactiveTabColor, clSilver);
  c.Property("TabHeight", &TIWTabControl::TabHeight, &TIWTabControl::SetTabHeight, 24);
}

TIWTabControl::TIWTabControl(TComponent* AOwner) : TIWControl(AOwner) {}

int TIWTabControl::PageCount() const {
  int n = 0;
  for (TIWControl* c : Controls())
    if (dynamic_cast<TIWTabPage*>(c)) ++n;
  return n;
}

TIWTabPage* TIWTabControl::Pages(int index) const {
  int n = 0;
  for (TIWControl* c : Controls())
    if (auto* p = dynamic_cast<TIWTabPage*>(c)) {
      if (n == index) return p;
      ++n;
    }
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

bool TIWTabControl::CheckValue(const nlohmann::json& value) const {
  if (!value.is_number_integer()) return false;
  long long i = value.get<long long>();
  return i >= 0 && i < PageCount() && Pages(static_cast<int>(i))->Visible();
}

nlohmann::json TIWTabControl::ShownValue() const { return FActivePage; }

void TIWTabControl::ApplyValue(const nlohmann::json& value) {
  FActivePage = static_cast<int>(value.get<long long>());
}

void TIWTabControl::Render(TIWRenderContext& ctx, std::string& out) {
  int count = PageCount();
  int active = FActivePage;
  if (active < 0 || active >= count || !Pages(active)->Visible()) {
    active = -1;
    for (int i = 0; i < count; ++i)
      if (Pages(i)->Visible()) {
        active = i;
        break;
      }
  }
  // The page the browser shows is the active one as far as the server is concerned.
  if (active >= 0) FActivePage = active;
  std::string activeStyle = ActiveTabFont()->CSS();
  if (FActiveTabColor != clNone)
    activeStyle += "background-color:" + ColorToHTML(FActiveTabColor) + ";";
  std::string inactiveStyle = InactiveTabFont()->CSS();
  if (FInactiveTabColor != clNone)
    inactiveStyle += "background-color:" + ColorToHTML(FInactiveTabColor) + ";";
  out += "<div";
  RenderOpenAttributes(ctx, out, "iw-tabs", "", false);
  out += " data-iw-value=\"tab\" data-active=\"" + std::to_string(active) + "\"";
  out += " data-style-active=\"" + HTMLEscape(activeStyle) + "\" data-style-inactive=\"" +
         HTMLEscape(inactiveStyle) + "\">";
  out += "<div class=\"iw-tabbar\" role=\"tablist\"" + LabelledByAttribute(ctx) +
         " style=\"height:" + std::to_string(FTabHeight) + "px\">";
  for (int i = 0; i < count; ++i) {
    TIWTabPage* p = Pages(i);
    if (!p->Visible()) continue;
    bool on = i == active;
    out += "<button type=\"button\" class=\"iw-tab";
    out += on ? " iw-tab-active" : "";
    // One Tab stop for the tab bar, on the active tab; the arrow keys move between the tabs.
    out += on ? "\" role=\"tab\" aria-selected=\"true\" tabindex=\"0\""
              : "\" role=\"tab\" aria-selected=\"false\" tabindex=\"-1\"";
    out += " aria-controls=\"";
    AppendHTMLEscaped(out, p->Name());
    out += "\" data-page=\"" + std::to_string(i) + "\" id=\"";
    AppendHTMLEscaped(out, p->Name() + "_tab");
    out += "\" style=\"";
    AppendHTMLEscaped(out, on ? activeStyle : inactiveStyle);
    out += "\">";
    AppendHTMLEscaped(out, p->Title());
    out += "</button>";
  }
  out += "</div>";
  for (int i = 0; i < count; ++i) {
    TIWTabPage* p = Pages(i);
    if (p->Visible()) ctx.RenderControl(p, out);
  }
  // Other children of a tab control (not pages) are not part of any page; they are not shown.
  out += "</div>";
}

// --- TIWButton

KALVO_PUBLISH(TIWButton) {
  c.Property("Caption", &TIWButton::Caption, &TIWButton::SetCaption);
  c.Property("Default", &TIWButton::Default, &TIWButton::SetDefault);
  c.Property("Cancel", &TIWButton::Cancel, &TIWButton::SetCancel);
  c.Property("OnClick", &TIWButton::OnClick, &TIWButton::SetOnClick);
}

TIWButton::TIWButton(TComponent* AOwner) : TIWControl(AOwner) {}

bool TIWButton::HandlesEvent(const std::string& type) const {
  return type == "click" && static_cast<bool>(FOnClick);
}

void TIWButton::DispatchEvent(const std::string& type, TIWTreeViewItem*, TStringList*) {
  if (type == "click" && FOnClick) FOnClick(this);
}

void TIWButton::Render(TIWRenderContext& ctx, std::string& out) {
  out += "<button type=\"button\"";
  RenderOpenAttributes(ctx, out, "iw-button");
  out += EventsAttribute(*this, {"click"});
  out += ConfirmAttribute(ctx);
  if (FDefault) out += " data-iw-default=\"1\"";
  if (FCancel) out += " data-iw-cancel=\"1\"";
  out += ">";
  AppendHTMLEscaped(out, FCaption);
  out += "</button>";
}

// --- TIWLabel

KALVO_PUBLISH(TIWLabel) {
  c.Property("Caption", &TIWLabel::Caption, &TIWLabel::SetCaption);
  c.Property("RawText", &TIWLabel::RawText, &TIWLabel::SetRawText);
  c.Property("WordWrap", &TIWLabel::WordWrap, &TIWLabel::SetWordWrap);
  c.Property("FocusControl", &TIWLabel::FocusControl, &TIWLabel::SetFocusControl);
  c.Property("Alert", &TIWLabel::Alert, &TIWLabel::SetAlert);
}

void TIWLabel::SetFocusControl(TIWControl* v) {
  if (v == FFocusControl) return;
  if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
  FFocusControl = v;
  if (FFocusControl) FFocusControl->FreeNotification(this);
}

void TIWLabel::Notification(TComponent* AComponent, TOperation Operation) {
  TIWControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FFocusControl) FFocusControl = nullptr;
}

void TIWLabel::Render(TIWRenderContext& ctx, std::string& out) {
  // A caption names its control only while both are on the page: a <label for> naming an
  // element that is not there would be an error of its own.
  std::string target = IsShown() && FFocusControl && FFocusControl->IsShown()
                           ? FFocusControl->LabelTarget()
                           : std::string();
  const char* tag = target.empty() ? "span" : "label";
  out += '<';
  out += tag;
  RenderOpenAttributes(ctx, out, "iw-label", FWordWrap ? "white-space:normal;" : "", false);
  if (!target.empty()) {
    out += " for=\"";
    AppendHTMLEscaped(out, target);
    out += '"';
  }
  if (FAlert) out += " role=\"alert\"";
  out += ">";
  if (FRawText)
    out += DisplayText();
  else
    AppendHTMLEscaped(out, DisplayText());
  out += "</";
  out += tag;
  out += '>';
}

// --- labels as the render context finds them

const TIWControl* TIWRenderContext::LabelOf(const TIWControl* target) {
  if (!FLabelsFound) {
    FLabelsFound = true;
    const TComponent* owner = FForm ? static_cast<const TComponent*>(FForm) : target->Owner();
    for (int i = 0; owner && i < owner->ComponentCount(); ++i) {
      auto* label = dynamic_cast<const TIWLabel*>(owner->Components(i));
      if (label && label->FocusControl() && label->IsShown())
        FLabels.emplace(label->FocusControl(), label);
    }
  }
  auto it = FLabels.find(target);
  return it == FLabels.end() ? nullptr : it->second;
}

// --- TIWEdit

KALVO_PUBLISH(TIWEdit) {
  c.Property("Text", &TIWEdit::Text, &TIWEdit::SetText);
  c.Property("PasswordPrompt", &TIWEdit::PasswordPrompt, &TIWEdit::SetPasswordPrompt);
  c.Property("DateInput", &TIWEdit::DateInput, &TIWEdit::SetDateInput);
  c.Property("ReadOnly", &TIWEdit::ReadOnly, &TIWEdit::SetReadOnly);
  c.Property("MaxLength", &TIWEdit::MaxLength, &TIWEdit::SetMaxLength);
  c.Property("Required", &TIWEdit::Required, &TIWEdit::SetRequired);
  c.Property("OnAsyncKeyUp", &TIWEdit::OnAsyncKeyUp, &TIWEdit::SetOnAsyncKeyUp);
  c.Property("OnAsyncChange", &TIWEdit::OnAsyncChange, &TIWEdit::SetOnAsyncChange);
  c.Property("KeepsTypedText", &TIWEdit::KeepsTypedText, &TIWEdit::SetKeepsTypedText);
}

TIWEdit::TIWEdit(TComponent* AOwner) : TIWControl(AOwner) {}

bool TIWEdit::HandlesEvent(const std::string& type) const {
  return (type == "keyup" && static_cast<bool>(FOnAsyncKeyUp)) ||
         (type == "change" && static_cast<bool>(FOnAsyncChange));
}

void TIWEdit::DispatchEvent(const std::string& type, TIWTreeViewItem*, TStringList* params) {
  if (type == "keyup" && FOnAsyncKeyUp) FOnAsyncKeyUp(this, params);
  if (type == "change" && FOnAsyncChange) FOnAsyncChange(this, params);
}

bool TIWEdit::CheckValue(const nlohmann::json& value) const {
  if (!value.is_string()) return false;
  if (FMaxLength <= 0) return true;
  // Characters as the browser counts them for maxlength: UTF-16 code units, so a character
  // beyond the basic plane counts twice. The byte test first keeps a huge text cheap.
  const std::string& text = value.get_ref<const std::string&>();
  const std::size_t limit = static_cast<std::size_t>(FMaxLength);
  if (text.size() > limit * 4) return false;
  std::size_t units = 0;
  for (unsigned char ch : text) {
    if ((ch & 0xC0) != 0x80) ++units;
    if (ch >= 0xF0) ++units;
  }
  return units <= limit;
}

void TIWEdit::ApplyValue(const nlohmann::json& value) { FText = value.get<std::string>(); }
// A password is never sent back: the page shows it empty after every answer, as a fresh
// rendering would.
// A password box that keeps its typed text shows what was typed into it (the browser keeps it;
// the markup never carries it), so it goes again only when a handler changed the text.
nlohmann::json TIWEdit::ShownValue() const {
  return FPasswordPrompt && FKeepsTypedText ? FText : DisplayText();
}

std::string TIWEdit::DisplayText() const { return FPasswordPrompt ? std::string() : FText; }

void TIWEdit::Render(TIWRenderContext& ctx, std::string& out) {
  out += FPasswordPrompt ? "<input type=\"password\" autocomplete=\"off\""
         : FDateInput    ? "<input type=\"date\""
                         : "<input type=\"text\"";
  RenderOpenAttributes(ctx, out, "iw-edit", "box-sizing:border-box;");
  out += " name=\"";
  AppendHTMLEscaped(out, Name());
  out += "\" value=\"";
  AppendHTMLEscaped(out, DisplayText());
  out += "\"";
  if (AcceptsValue()) out += " data-iw-value=\"text\"";
  if (FReadOnly) out += " readonly";
  if (FRequired) out += " required";
  if (FMaxLength > 0) out += " maxlength=\"" + std::to_string(FMaxLength) + "\"";
  // An edit that no caption names (a filter box, say) is named by its hint: a title alone is
  // not a name that every screen reader announces.
  if (!Hint().empty() && !ctx.LabelOf(this)) {
    out += " aria-label=\"";
    AppendHTMLEscaped(out, Hint());
    out += '"';
  }
  out += EventsAttribute(*this, {"keyup", "change"});
  out += ">";
}

// --- TIWCheckBox

KALVO_PUBLISH(TIWCheckBox) {
  c.Property("Caption", &TIWCheckBox::Caption, &TIWCheckBox::SetCaption);
  c.Property("Checked", &TIWCheckBox::Checked, &TIWCheckBox::SetChecked);
  c.Property("ReadOnly", &TIWCheckBox::ReadOnly, &TIWCheckBox::SetReadOnly);
  c.Property("OnClick", &TIWCheckBox::OnClick, &TIWCheckBox::SetOnClick);
}

bool TIWCheckBox::HandlesEvent(const std::string& type) const {
  return type == "click" && static_cast<bool>(FOnClick);
}

void TIWCheckBox::DispatchEvent(const std::string& type, TIWTreeViewItem*, TStringList*) {
  if (type == "click" && FOnClick) FOnClick(this);
}

bool TIWCheckBox::CheckValue(const nlohmann::json& value) const { return value.is_boolean(); }

void TIWCheckBox::ApplyValue(const nlohmann::json& value) { FChecked = value.get<bool>(); }
nlohmann::json TIWCheckBox::ShownValue() const { return DisplayChecked(); }

void TIWCheckBox::Render(TIWRenderContext& ctx, std::string& out) {
  out += "<span";
  RenderOpenAttributes(ctx, out, "iw-checkbox", "", false);
  if (AcceptsValue()) out += " data-iw-value=\"check\"";
  out += EventsAttribute(*this, {"click"});
  out += "><input type=\"checkbox\" id=\"";
  AppendHTMLEscaped(out, Name() + "_box");
  out += "\"";
  if (DisplayChecked()) out += " checked";
  if (!IsEnabledOnPage() || FReadOnly) out += " disabled";
  out += "><label for=\"";
  AppendHTMLEscaped(out, Name() + "_box");
  out += "\">";
  AppendHTMLEscaped(out, FCaption);
  out += "</label></span>";
}

// --- TIWRadioGroup

KALVO_PUBLISH(TIWRadioGroup) {
  c.Property("Items", &TIWRadioGroup::Items);
  c.Property("ItemIndex", &TIWRadioGroup::ItemIndex, &TIWRadioGroup::SetItemIndex, -1);
  c.Property("Layout", &TIWRadioGroup::Layout, &TIWRadioGroup::SetLayout);
  c.Property("Editable", &TIWRadioGroup::Editable, &TIWRadioGroup::SetEditable, true);
  c.Property("RawText", &TIWRadioGroup::RawText, &TIWRadioGroup::SetRawText);
  c.Property("OnClick", &TIWRadioGroup::OnClick, &TIWRadioGroup::SetOnClick);
}

bool TIWRadioGroup::HandlesEvent(const std::string& type) const {
  return type == "click" && static_cast<bool>(FOnClick);
}

void TIWRadioGroup::DispatchEvent(const std::string& type, TIWTreeViewItem*, TStringList*) {
  if (type == "click" && FOnClick) FOnClick(this);
}

bool TIWRadioGroup::CheckValue(const nlohmann::json& value) const {
  if (!value.is_number_integer()) return false;
  long long i = value.get<long long>();
  return i >= -1 && i < FItems.Count();
}

nlohmann::json TIWRadioGroup::ShownValue() const { return FItemIndex; }

void TIWRadioGroup::ApplyValue(const nlohmann::json& value) {
  FItemIndex = static_cast<int>(value.get<long long>());
}

void TIWRadioGroup::Render(TIWRenderContext& ctx, std::string& out) {
  out += "<div";
  RenderOpenAttributes(ctx, out, "iw-radiogroup", "", false);
  if (AcceptsValue()) out += " data-iw-value=\"radio\"";
  out += EventsAttribute(*this, {"click"});
  out += " role=\"radiogroup\"";
  out += LabelledByAttribute(ctx);
  // A group that no caption names is named by its hint, as an edit is.
  if (!Hint().empty() && !ctx.LabelOf(this)) {
    out += " aria-label=\"";
    AppendHTMLEscaped(out, Hint());
    out += '"';
  }
  out += ">";
  bool disabled = !IsEnabledOnPage() || !FEditable;
  for (int i = 0; i < FItems.Count(); ++i) {
    out += FLayout == glVertical ? "<label class=\"iw-radio iw-radio-v\">"
                                 : "<label class=\"iw-radio iw-radio-h\">";
    out += "<input type=\"radio\" name=\"";
    AppendHTMLEscaped(out, Name());
    out += "\" id=\"";
    AppendHTMLEscaped(out, Name() + "_" + std::to_string(i));
    out += "\" value=\"" + std::to_string(i) + "\"";
    if (i == FItemIndex) out += " checked";
    if (disabled) out += " disabled";
    out += "> ";
    if (FRawText)
      out += FItems[i];
    else
      AppendHTMLEscaped(out, FItems[i]);
    out += "</label>";
  }
  out += "</div>";
}

// --- TIWImageFile

KALVO_PUBLISH(TIWImageFile) {
  c.Property("ImageFile", &TIWImageFile::ImageFile, &TIWImageFile::SetImageFile);
  c.Property("AltText", &TIWImageFile::AltText, &TIWImageFile::SetAltText);
}

void TIWImageFile::Render(TIWRenderContext& ctx, std::string& out) {
  out += "<img";
  RenderOpenAttributes(ctx, out, "iw-image", "", false);
  out += " src=\"";
  AppendHTMLEscaped(out, FImageFile);
  out += "\" alt=\"";
  AppendHTMLEscaped(out, FAltText);
  out += "\">";
}
