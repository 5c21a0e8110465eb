// SPDX-License-Identifier: Apache-2.0
// The standard controls of a page: regions, tab control and pages, button, label, edit, check
// box, radio group and image. Every property named here is published under the same name.
//
// Values from the browser (the event gate checks the JSON type before applying any):
//   TIWEdit text: string;  TIWCheckBox: boolean;  TIWRadioGroup: integer -1..Items-1;
//   TIWTabControl: integer index of a visible page (the tab the user switched to).
#pragma once

#include <string>

#include <kalvo/platform/web/Control.h>

enum TIWBorderStyle { bsNone, bsSolid, bsDotted, bsDashed, bsInset, bsOutset };
KALVO_ENUM(TIWBorderStyle, "bsNone", "bsSolid", "bsDotted", "bsDashed", "bsInset", "bsOutset");

// A rectangle that holds controls (positions inside it are relative to it).
class TIWRegion : public TIWControl {
  KALVO_CLASS(TIWRegion, TIWControl)

  explicit TIWRegion(TComponent* AOwner) : TIWControl(AOwner) {}
  bool IsContainer() const override { return true; }
  void Render(TIWRenderContext& ctx, std::string& out) override;

  TIWBorderStyle BorderStyle() const { return FBorderStyle; }  // default bsNone
  void SetBorderStyle(TIWBorderStyle v) { FBorderStyle = v; }
  int BorderWidth() const { return FBorderWidth; }  // pixels, default 1 (used unless bsNone)
  void SetBorderWidth(int v) { FBorderWidth = v; }
  TColor BorderColor() const { return FBorderColor; }  // default clBlack
  void SetBorderColor(TColor v) { FBorderColor = v; }

 private:
  TIWBorderStyle FBorderStyle = bsNone;
  int FBorderWidth = 1;
  TColor FBorderColor = clBlack;
};

class TIWTabControl;

// One page of a tab control; its parent is the tab control. A page that is not Visible has no
// tab and is not sent; its controls are neither rendered nor reachable.
class TIWTabPage : public TIWControl {
  KALVO_CLASS(TIWTabPage, TIWControl)

  explicit TIWTabPage(TComponent* AOwner) : TIWControl(AOwner) {}
  bool IsContainer() const override { return true; }
  void Render(TIWRenderContext& ctx, std::string& out) override;

  const std::string& Title() const { return FTitle; }  // the tab's text (escaped)
  void SetTitle(const std::string& v) { FTitle = v; }
  TIWTabControl* TabControl() const;
  int PageIndex() const;
  // A page fills its tab control below the tabs, less its own offset.
  int ClientWidth() const override;
  int ClientHeight() const override;  // position among the tab control's pages, -1 without one

 private:
  std::string FTitle;
};

// Tabs over pages. Switching tabs happens in the browser; the tab control reports the active page
// index with the next event's values, so ActivePage() is what the user sees.
class TIWTabControl : public TIWControl {
  KALVO_CLASS(TIWTabControl, TIWControl)

  explicit TIWTabControl(TComponent* AOwner);
  bool IsContainer() const override { return true; }
  void Render(TIWRenderContext& ctx, std::string& out) override;
  bool AcceptsValue() const override { return true; }
  bool CheckValue(const nlohmann::json& value) const override;
  void ApplyValue(const nlohmann::json& value) override;
  nlohmann::json ShownValue() const override;

  int PageCount() const;
  // EListError "List index out of bounds (<i>)".
  TIWTabPage* Pages(int index) const;
  // Index of the active page; rendering shows the first visible page when it names none visible.
  int ActivePage() const { return FActivePage; }
  void SetActivePage(int v) { FActivePage = v; }
  TIWFont* ActiveTabFont() const { return const_cast<TIWFont*>(&FActiveTabFont); }
  TIWFont* InactiveTabFont() const { return const_cast<TIWFont*>(&FInactiveTabFont); }
  TColor ActiveTabColor() const { return FActiveTabColor; }  // default clWhite
  void SetActiveTabColor(TColor v) { FActiveTabColor = v; }
  TColor InactiveTabColor() const { return FInactiveTabColor; }  // default clSilver
  void SetInactiveTabColor(TColor v) { FInactiveTabColor = v; }
  int TabHeight() const { return FTabHeight; }  // pixels, default 24; pages sit below the tabs
  void SetTabHeight(int v) { FTabHeight = v; }

 private:
  int FActivePage = 0;
  TIWFont FActiveTabFont;
  TIWFont FInactiveTabFont;
  TColor FActiveTabColor = clWhite;
  TColor FInactiveTabColor = clSilver;
  int FTabHeight = 24;
};

// A <button>. Event "click" runs OnClick (the gate refuses it when OnClick is empty).
// Default: Enter in a field of the page presses it; Cancel: Esc anywhere on the page presses it
// (the client takes the first shown and enabled one of each; its confirmation is asked as for a
// click).
class TIWButton : public TIWControl {
  KALVO_CLASS(TIWButton, TIWControl)

  explicit TIWButton(TComponent* AOwner);
  void Render(TIWRenderContext& ctx, std::string& out) override;
  bool HandlesEvent(const std::string& type) const override;
  void DispatchEvent(const std::string& type, TIWTreeViewItem* item, TStringList* params) override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v) { FCaption = v; }
  bool Default() const { return FDefault; }
  void SetDefault(bool v) { FDefault = v; }
  bool Cancel() const { return FCancel; }
  void SetCancel(bool v) { FCancel = v; }
  const TNotifyEvent& OnClick() const { return FOnClick; }
  void SetOnClick(TNotifyEvent v) { FOnClick = std::move(v); }

 private:
  std::string FCaption;
  bool FDefault = false;
  bool FCancel = false;
  TNotifyEvent FOnClick;
};

// Static text. Caption is escaped unless RawText (the page's own markup only).
// FocusControl: the control this label is the caption of (a non-owning reference, cleared when
// that control is destroyed). While both are shown, the label names it: a <label for> when the
// control has an input to name (LabelTarget), aria-labelledby on the control otherwise.
// Alert: the label shows the page's messages; it is a live region (role="alert"), so that its
// text is announced when it appears.
class TIWLabel : public TIWControl {
  KALVO_CLASS(TIWLabel, TIWControl)

  explicit TIWLabel(TComponent* AOwner) : TIWControl(AOwner) {}
  void Render(TIWRenderContext& ctx, std::string& out) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v) { FCaption = v; }
  bool RawText() const { return FRawText; }
  void SetRawText(bool v) { FRawText = v; }
  // WordWrap (default False): a caption longer than Width breaks into lines instead of running on.
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool v) { FWordWrap = v; }
  TIWControl* FocusControl() const { return FFocusControl; }
  void SetFocusControl(TIWControl* v);
  bool Alert() const { return FAlert; }
  void SetAlert(bool v) { FAlert = v; }

 protected:
  // What is shown; data-aware labels override.
  virtual std::string DisplayText() const { return FCaption; }

 private:
  std::string FCaption;
  bool FRawText = false;
  bool FWordWrap = false;
  TIWControl* FFocusControl = nullptr;
  bool FAlert = false;
};

// A text input. Its value arrives with every event (string). A PasswordPrompt renders
// type="password" and never sends its text back to the browser: Text() holds what was typed.
// Event "keyup" runs OnAsyncKeyUp (the client merges fast key-ups into one request); event
// "change" (the browser's, when the text changed and the box lost the focus) runs OnAsyncChange.
class TIWEdit : public TIWControl {
  KALVO_CLASS(TIWEdit, TIWControl)

  explicit TIWEdit(TComponent* AOwner);
  void Render(TIWRenderContext& ctx, std::string& out) override;
  bool HandlesEvent(const std::string& type) const override;
  void DispatchEvent(const std::string& type, TIWTreeViewItem* item, TStringList* params) override;
  bool AcceptsValue() const override { return !FReadOnly; }
  bool CheckValue(const nlohmann::json& value) const override;
  void ApplyValue(const nlohmann::json& value) override;
  nlohmann::json ShownValue() const override;
  std::string LabelTarget() const override { return Name(); }

  const std::string& Text() const { return FText; }
  void SetText(const std::string& v) { FText = v; }
  bool PasswordPrompt() const { return FPasswordPrompt; }
  void SetPasswordPrompt(bool v) { FPasswordPrompt = v; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }
  // A date (type="date": the browser's date picker; its text is "YYYY-MM-DD" or ""). The gate
  // still takes any text, as for every edit: the page checks what it reads.
  bool DateInput() const { return FDateInput; }
  void SetDateInput(bool v) { FDateInput = v; }
  // 0: unlimited. Rendered as maxlength; the gate refuses an event whose value is longer
  // (counted as the browser counts: UTF-16 code units).
  int MaxLength() const { return FMaxLength; }
  void SetMaxLength(int v) { FMaxLength = v; }
  // A password prompt empties in the browser at every answer (as a fresh page would), unless it
  // KeepsTypedText: then the typed text stays there until a handler changes Text (a page that
  // judges a password as it is typed, before OK).
  bool KeepsTypedText() const { return FKeepsTypedText; }
  void SetKeepsTypedText(bool v) { FKeepsTypedText = v; }
  bool Required() const { return FRequired; }  // rendered as the HTML attribute only
  void SetRequired(bool v) { FRequired = v; }
  const TIWAsyncEvent& OnAsyncKeyUp() const { return FOnAsyncKeyUp; }
  void SetOnAsyncKeyUp(TIWAsyncEvent v) { FOnAsyncKeyUp = std::move(v); }
  const TIWAsyncEvent& OnAsyncChange() const { return FOnAsyncChange; }
  void SetOnAsyncChange(TIWAsyncEvent v) { FOnAsyncChange = std::move(v); }

 protected:
  // The value put into the input's value attribute ("" for a password prompt).
  virtual std::string DisplayText() const;

 private:
  std::string FText;
  bool FPasswordPrompt = false;
  bool FDateInput = false;
  bool FReadOnly = false;
  int FMaxLength = 0;
  bool FRequired = false;
  bool FKeepsTypedText = false;
  TIWAsyncEvent FOnAsyncKeyUp;
  TIWAsyncEvent FOnAsyncChange;
};

// A check box with a caption. Value: boolean. Event "click" runs OnClick when assigned (the value
// arrives with it).
class TIWCheckBox : public TIWControl {
  KALVO_CLASS(TIWCheckBox, TIWControl)

  explicit TIWCheckBox(TComponent* AOwner) : TIWControl(AOwner) {}
  void Render(TIWRenderContext& ctx, std::string& out) override;
  bool HandlesEvent(const std::string& type) const override;
  void DispatchEvent(const std::string& type, TIWTreeViewItem* item, TStringList* params) override;
  bool AcceptsValue() const override { return !FReadOnly; }
  bool CheckValue(const nlohmann::json& value) const override;
  void ApplyValue(const nlohmann::json& value) override;
  nlohmann::json ShownValue() const override;
  std::string LabelTarget() const override { return Name() + "_box"; }

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v) { FCaption = v; }
  bool Checked() const { return FChecked; }
  void SetChecked(bool v) { FChecked = v; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }
  const TNotifyEvent& OnClick() const { return FOnClick; }
  void SetOnClick(TNotifyEvent v) { FOnClick = std::move(v); }

 protected:
  virtual bool DisplayChecked() const { return FChecked; }

 private:
  std::string FCaption;
  bool FChecked = false;
  bool FReadOnly = false;
  TNotifyEvent FOnClick;
};

enum TIWGroupLayout { glVertical, glHorizontal };
KALVO_ENUM(TIWGroupLayout, "glVertical", "glHorizontal");

// Radio buttons. Items are escaped unless RawText (then the item text is the page's own markup).
// Value: integer ItemIndex (-1..Count-1); not accepted unless Editable. Event "click" (picking an
// item) runs OnClick; the new ItemIndex arrives with it.
class TIWRadioGroup : public TIWControl {
  KALVO_CLASS(TIWRadioGroup, TIWControl)

  explicit TIWRadioGroup(TComponent* AOwner) : TIWControl(AOwner) {}
  void Render(TIWRenderContext& ctx, std::string& out) override;
  bool HandlesEvent(const std::string& type) const override;
  void DispatchEvent(const std::string& type, TIWTreeViewItem* item, TStringList* params) override;
  bool AcceptsValue() const override { return FEditable; }
  bool CheckValue(const nlohmann::json& value) const override;
  void ApplyValue(const nlohmann::json& value) override;
  nlohmann::json ShownValue() const override;

  TStringList* Items() const { return const_cast<TStringList*>(&FItems); }
  int ItemIndex() const { return FItemIndex; }  // -1: none (default)
  void SetItemIndex(int v) { FItemIndex = v; }
  TIWGroupLayout Layout() const { return FLayout; }
  void SetLayout(TIWGroupLayout v) { FLayout = v; }
  bool Editable() const { return FEditable; }  // default True
  void SetEditable(bool v) { FEditable = v; }
  bool RawText() const { return FRawText; }
  void SetRawText(bool v) { FRawText = v; }
  const TNotifyEvent& OnClick() const { return FOnClick; }
  void SetOnClick(TNotifyEvent v) { FOnClick = std::move(v); }

 private:
  TStringList FItems;
  int FItemIndex = -1;
  TIWGroupLayout FLayout = glVertical;
  bool FEditable = true;
  bool FRawText = false;
  TNotifyEvent FOnClick;
};

// An image shown from a URL (usually an internal file, "/files/user.gif").
class TIWImageFile : public TIWControl {
  KALVO_CLASS(TIWImageFile, TIWControl)

  explicit TIWImageFile(TComponent* AOwner) : TIWControl(AOwner) {}
  void Render(TIWRenderContext& ctx, std::string& out) override;

  const std::string& ImageFile() const { return FImageFile; }
  void SetImageFile(const std::string& v) { FImageFile = v; }
  const std::string& AltText() const { return FAltText; }
  void SetAltText(const std::string& v) { FAltText = v; }

 private:
  std::string FImageFile;
  std::string FAltText;
};
