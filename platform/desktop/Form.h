// SPDX-License-Identifier: Apache-2.0
// TForm: a desktop form, laid out from its form file and shown modally (Forms.h has the
// contracts).
#pragma once

#include <string>

#include <kalvo/platform/desktop/Control.h>

class TMainMenu;

class TForm : public TControl {
  KALVO_CLASS(TForm, TControl)

  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v);
  int ClientWidth() const { return FClientWidth; }
  void SetClientWidth(int v);
  int ClientHeight() const { return FClientHeight; }
  void SetClientHeight(int v);
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition v) { FPosition = v; }
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle v);
  bool Scaled() const { return FScaled; }
  void SetScaled(bool v) { FScaled = v; }
  TMainMenu* Menu() const { return FMenu; }
  void SetMenu(TMainMenu* v);
  const TNotifyEvent& OnCreate() const { return FOnCreate; }
  void SetOnCreate(TNotifyEvent v) { FOnCreate = std::move(v); }
  const TCloseQueryEvent& OnCloseQuery() const { return FOnCloseQuery; }
  void SetOnCloseQuery(TCloseQueryEvent v) { FOnCloseQuery = std::move(v); }
  // Whether the form may close now (OnCloseQuery's answer; true without one).
  bool CloseQuery();

  int ModalResult() const { return FModalResult; }
  // A non-zero result ends a running ShowModal with it.
  void SetModalResult(int v);
  int ShowModal();
  // Shows the form without a modal loop (the design tool's main window).
  void Show();
  void Close();
  bool Showing() const;
  // The form as drawn, as PNG bytes.
  std::string Screenshot();
  // The button that Enter presses, nullptr when none.
  class TButton* DefaultButton() const;

  QWidget* ClientWidget() const override { return FClient; }
  // Controls read from a form file without an enclosing control sit on the form.
  void Loaded() override;
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;

 protected:
  void LoadForm();
  void LoadForm(const std::string& resourceName);
  void ApplyFont() override;

 private:
  friend class TMainMenu;
  void PlaceMenu();
  QWidget* FClient = nullptr;
  std::string FCaption;
  int FClientWidth = 0;
  int FClientHeight = 0;
  TPosition FPosition = TPosition::Designed;
  TFormBorderStyle FBorderStyle = TFormBorderStyle::Sizeable;
  bool FScaled = true;
  TMainMenu* FMenu = nullptr;
  int FModalResult = mrNone;
  bool FInModal = false;
  TNotifyEvent FOnCreate;
  TCloseQueryEvent FOnCloseQuery;
};
