// SPDX-License-Identifier: Apache-2.0
// The standard controls of the desktop forms: label, button, edit box and combo box.
#pragma once

#include <memory>
#include <string>

#include <kalvo/platform/desktop/Control.h>

class TLabel : public TControl {
  KALVO_CLASS(TLabel, TControl)

  explicit TLabel(TComponent* AOwner);
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v);
  // AutoSize (default True): the label grows to show its whole text; Width and Height keep the
  // stored size.
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool v);
  bool IsGraphic() const override { return true; }

 protected:
  void UpdateGeometry() override;
  void ApplyFont() override;

 private:
  std::string FCaption;
  bool FTransparent = false;
  bool FAutoSize = true;
};

class TButton : public TControl {
  KALVO_CLASS(TButton, TControl)

  explicit TButton(TComponent* AOwner);
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v);
  int ModalResult() const { return FModalResult; }
  void SetModalResult(int v) { FModalResult = v; }
  bool Default() const { return FDefault; }
  void SetDefault(bool v);
  bool Cancel() const { return FCancel; }
  void SetCancel(bool v) { FCancel = v; }

  // Sets the form's modal result to ModalResult (when non-zero), then OnClick.
  void Click() override;

 private:
  std::string FCaption;
  int FModalResult = mrNone;
  bool FDefault = false;
  bool FCancel = false;
};

// A one-line text entry.
class TEdit : public TControl {
  KALVO_CLASS(TEdit, TControl)

  explicit TEdit(TComponent* AOwner);
  ~TEdit() override;
  std::string Text() const;
  void SetText(const std::string& v);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v);
  // Shows the typed characters masked (password entry).
  bool PasswordMode() const { return FPasswordMode; }
  void SetPasswordMode(bool v);
  // Fires when the user finishes editing (Enter or leaving the field).
  const TNotifyEvent& OnExit() const { return FOnExit; }
  void SetOnExit(TNotifyEvent v) { FOnExit = std::move(v); }
  // Enter stays with the edit instead of pressing the form's default button (a name box beside
  // its own Add button, where Enter ends the typing, not the dialog).
  bool WantReturns() const { return FWantReturns; }
  void SetWantReturns(bool v) { FWantReturns = v; }

 private:
  bool FReadOnly = false;
  bool FPasswordMode = false;
  bool FWantReturns = false;
  TNotifyEvent FOnExit;
};

// A text entry with a drop-down list of values; csDropDownList accepts only the listed ones.
class TComboBox : public TControl {
  KALVO_CLASS(TComboBox, TControl)

  explicit TComboBox(TComponent* AOwner);
  ~TComboBox() override;
  std::string Text() const;
  void SetText(const std::string& v);
  TStringList* Items() const { return FItems.get(); }
  // Shows Items' current content in the drop-down (call after changing Items in code).
  void ItemsChanged();
  TComboBoxStyle Style() const { return FStyle; }
  void SetStyle(TComboBoxStyle v);
  // Fires when a value was picked from the list or typed and confirmed with Enter.
  const TNotifyEvent& OnSelect() const { return FOnSelect; }
  void SetOnSelect(TNotifyEvent v) { FOnSelect = std::move(v); }

 private:
  std::unique_ptr<TStringList> FItems;
  TComboBoxStyle FStyle = TComboBoxStyle::DropDown;
  TNotifyEvent FOnSelect;
};
