// SPDX-License-Identifier: Apache-2.0
// Small published classes that exercise every property kind the class library streams.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <kalvo/platform/classes/Collection.h>
#include <kalvo/platform/classes/Color.h>
#include <kalvo/platform/classes/Component.h>
#include <kalvo/platform/classes/StringList.h>

enum TTestAlign { taNone, taTop, taClient };
KALVO_ENUM(TTestAlign, "taNone", "taTop", "taClient");
enum TTestStyle { tsBold, tsItalic, tsUnderline };
KALVO_ENUM(TTestStyle, "tsBold", "tsItalic", "tsUnderline");
using TTestStyles = TSet<TTestStyle>;

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TNameEvent = std::function<void(TObject* Sender, std::string Name)>;

class TTestFont : public TPersistent {
  KALVO_CLASS(TTestFont, TPersistent)
  TTestFont() = default;
  const std::string& Name() const { return FName; }
  void SetName(const std::string& v) { FName = v; }
  int Size() const { return FSize; }
  void SetSize(int v) { FSize = v; }
  TTestStyles Style() const { return FStyle; }
  void SetStyle(TTestStyles v) { FStyle = v; }

 private:
  std::string FName = "Tahoma";
  int FSize = 8;
  TTestStyles FStyle;
};

class TTestColumn : public TCollectionItem {
  KALVO_CLASS(TTestColumn, TCollectionItem)
  explicit TTestColumn(TCollection* c) : TCollectionItem(c) {}
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v) { FCaption = v; }
  int Width() const { return FWidth; }
  void SetWidth(int v) { FWidth = v; }
  std::string DisplayName() const override { return FCaption.empty() ? ClassName() : FCaption; }

 private:
  std::string FCaption;
  int FWidth = 64;
};

class TTestColumns : public TOwnedCollection<TTestColumn> {
  KALVO_CLASS(TTestColumns, TCollection)
  using TOwnedCollection::TOwnedCollection;
};

// A control-like component: every property kind, a parent for nesting, a reference to another
// component with free notification.
class TTestControl : public TComponent {
  KALVO_CLASS(TTestControl, TComponent)
  explicit TTestControl(TComponent* AOwner);
  ~TTestControl() override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v) { FCaption = v; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v) { FEnabled = v; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  int Left() const { return FLeft; }
  void SetLeft(int v) { FLeft = v; }
  double Ratio() const { return FRatio; }
  void SetRatio(double v) { FRatio = v; }
  TTestAlign Align() const { return FAlign; }
  void SetAlign(TTestAlign v) { FAlign = v; }
  TTestStyles Styles() const { return FStyles; }
  void SetStyles(TTestStyles v) { FStyles = v; }
  TColor Color() const { return FColor; }
  void SetColor(TColor v) { FColor = v; }
  TTestFont* Font() const { return FFont; }
  TStringList* Lines() const { return FLines; }
  TTestColumns* Columns() const { return FColumns; }
  TTestControl* Buddy() const { return FBuddy; }
  void SetBuddy(TTestControl* v);
  const TNotifyEvent& OnClick() const { return FOnClick; }
  void SetOnClick(TNotifyEvent v) { FOnClick = std::move(v); }
  const TNameEvent& OnRename() const { return FOnRename; }
  void SetOnRename(TNameEvent v) { FOnRename = std::move(v); }

  // Containment for form files.
  TComponent* GetParentComponent() const override { return FParent; }
  bool HasParent() const override { return true; }
  void SetParentComponent(TComponent* v) override;
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;

  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Loaded() override;

  int LoadedCount = 0;
  std::vector<std::string>* Log = nullptr;  // records notifications when set

 private:
  std::string FCaption;
  bool FEnabled = true;
  bool FVisible = true;
  int FLeft = 0;
  double FRatio = 0;
  TTestAlign FAlign = taNone;
  TTestStyles FStyles;
  TColor FColor = clWindow;
  TTestFont* FFont;
  TStringList* FLines;
  TTestColumns* FColumns;
  TTestControl* FBuddy = nullptr;
  TComponent* FParent = nullptr;
  std::vector<TComponent*> FChildren;
  TNotifyEvent FOnClick;
  TNameEvent FOnRename;
};

// A derived control that publishes one more property and changes a default.
class TTestButton : public TTestControl {
  KALVO_CLASS(TTestButton, TTestControl)
  using TTestControl::TTestControl;
  bool Default() const { return FDefault; }
  void SetDefault(bool v) { FDefault = v; }

 private:
  bool FDefault = false;
};

// A form-like root with published fields and handlers.
class TTestForm : public TComponent {
  KALVO_CLASS(TTestForm, TComponent)
  explicit TTestForm(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
  ~TTestForm() override { DestroyComponents(); }

  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& v) { FTitle = v; }
  const TNotifyEvent& OnCreate() const { return FOnCreate; }
  void SetOnCreate(TNotifyEvent v) { FOnCreate = std::move(v); }

  void FormCreate(TObject* Sender);
  void btOKClick(TObject* Sender);
  void edNameRename(TObject* Sender, std::string Name);
  void Loaded() override;

  TTestButton* btOK = nullptr;
  TTestControl* edName = nullptr;
  std::vector<std::string> Calls;
  int LoadedCount = 0;

 private:
  std::string FTitle;
  TNotifyEvent FOnCreate;
};
