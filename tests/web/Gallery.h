// SPDX-License-Identifier: Apache-2.0
// The gallery: a test fixture page with every control kind of the web framework, used by the
// driver, HTTP and browser tests and by the benchmarks.
#pragma once

#include <map>
#include <string>

#include <kalvo/platform/db/internal/MemDataSet.h>
#include <kalvo/platform/web/Web.h>

class TGalleryForm : public TIWAppForm {
  KALVO_CLASS(TGalleryForm, TIWAppForm)

  explicit TGalleryForm(TComponent* AOwner);

  TIWRegion* rgnHeader = nullptr;
  TIWImageFile* imgLogo = nullptr;
  TIWLabel* lbTitle = nullptr;
  TIWEdit* edName = nullptr;
  TIWButton* btAdd = nullptr;
  TIWButton* btRemove = nullptr;
  TIWButton* btDisabled = nullptr;
  TIWButton* btNoHandler = nullptr;
  TIWButton* btAlert = nullptr;
  TIWButton* btFail = nullptr;
  TIWLabel* lbStatus = nullptr;
  TIWTreeView* tvItems = nullptr;
  TIWTabControl* tcMain = nullptr;
  TIWTabPage* pgFirst = nullptr;
  TIWTabPage* pgSecond = nullptr;
  TIWTabPage* pgHidden = nullptr;
  TIWRadioGroup* rgChoice = nullptr;
  TIWCheckBox* cbFlag = nullptr;
  TIWButton* btInSecond = nullptr;
  TIWButton* btInHiddenPage = nullptr;
  TIWRegion* rgnHidden = nullptr;
  TIWButton* btInHiddenRegion = nullptr;
  TIWRegion* rgnData = nullptr;
  TIWDBEdit* edDBName = nullptr;
  TIWDBEdit* edDBPassword = nullptr;
  TIWDBCheckBox* cbDBActive = nullptr;
  TIWDBCheckBox* cbDBEnabled = nullptr;
  TIWDBLabel* lbDBName = nullptr;
  TIWLabel* lbRecord = nullptr;
  TIWButton* btPost = nullptr;
  TIWButton* btShowSecond = nullptr;
  TIWButton* btRotate = nullptr;
  TDataSource* dsPeople = nullptr;

  // One record (Name, Password, Active Boolean, Enabled text), kept in edit state.
  TMemDataSet* People = nullptr;
  // How often each handler ran, by handler name ("btCountClick:btInSecond" for the shared one).
  std::map<std::string, int> Calls;
  int SelectedIndex = -1;

  void GalleryFormCreate(TObject* Sender);
  void GalleryFormRender(TObject* Sender);
  void edNameAsyncKeyUp(TObject* Sender, TStringList* EventParams);
  void btAddClick(TObject* Sender);
  void btRemoveClick(TObject* Sender);
  void btCountClick(TObject* Sender);
  void btAlertClick(TObject* Sender);
  void btFailClick(TObject* Sender);
  void tvItemsTreeItemClick(TObject* Sender, TIWTreeViewItem* ATreeViewItem);
  void rgChoiceClick(TObject* Sender);
  void btPostClick(TObject* Sender);
  void btShowSecondClick(TObject* Sender);
  void btRotateClick(TObject* Sender);
};

class TGallerySecondForm : public TIWAppForm {
  KALVO_CLASS(TGallerySecondForm, TIWAppForm)

  explicit TGallerySecondForm(TComponent* AOwner);

  TIWLabel* lbSecond = nullptr;
  TIWButton* btBack = nullptr;
  void btBackClick(TObject* Sender);
};

// Registers the gallery's image; call once before serving.
void RegisterGalleryFiles();
