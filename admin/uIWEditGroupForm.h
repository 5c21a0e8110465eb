// SPDX-License-Identifier: Apache-2.0
// TIWEditGroupForm, the page that edits one record of the group dataset (a new one or an existing
// one) with the list of its managers, and TvexGroupEvent, the event type of the administration
// subsystem's group notifications.
//
// Contracts:
// - Created without an owner in the current web application by the administration page, which
//   binds the two edits, gives dsGroups the group dataset, puts it into insert or edit state on
//   the record and shows the page. OK posts and Cancel cancels; either releases the page.
// - A failing post propagates to the framework, which shows the message: the page stays open on
//   the record with the typed values and OnChange is not raised.
#pragma once

#include <functional>
#include <string>

#include <kalvo/platform/web/Web.h>

class TObject;
class TvexSecurityManager;

// Sender is the object that raises the event; GroupName the group it concerns.
using TvexGroupEvent = std::function<void(TObject* Sender, std::string GroupName)>;

class TIWEditGroupForm : public TIWAppForm {
  KALVO_CLASS(TIWEditGroupForm, TIWAppForm)

  explicit TIWEditGroupForm(TComponent* AOwner);

  // --- controls, bound from the form file
  TIWRegion* IWRegion2 = nullptr;
  TIWImageFile* IWImageFile1 = nullptr;
  TIWLabel* lbFormPolicy = nullptr;
  TIWRegion* IWRegion1 = nullptr;
  TIWLabel* lbGroupName = nullptr;
  TIWDBEdit* edGroupName = nullptr;
  TIWLabel* lbGroupDescription = nullptr;
  TIWDBEdit* edGroupDescription = nullptr;
  TIWButton* cbOK = nullptr;
  TIWButton* btCancel = nullptr;
  TDataSource* dsGroups = nullptr;
  // The group's managers (TvexSecurityManager::AddGroupManager), shown by ShowManagers only.
  TIWRegion* rgManagers = nullptr;
  TIWLabel* lbManagers = nullptr;
  TIWTreeView* tvManagers = nullptr;
  TIWButton* btRemoveManager = nullptr;
  TIWEdit* edManager = nullptr;
  TIWButton* btAddManager = nullptr;

 private:
  TvexGroupEvent FOnChange;

 public:
  // Raised once by OK after a successful post, with this page and the name box's text.
  const TvexGroupEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TvexGroupEvent v) { FOnChange = std::move(v); }

  void cbOKClick(TObject* Sender);
  void btCancelClick(TObject* Sender);

  // Shows the list of GroupName's managers with Add (the user named in the box) and Remove (the
  // selected one), for a full administrator editing a stored group. Each takes effect at once,
  // whatever OK or Cancel does with the record; the core refuses anyone else and audits the
  // change. Manager is not owned and must outlive the page.
  void ShowManagers(TvexSecurityManager* Manager, const std::string& GroupName);
  void IWAppFormRender(TObject* Sender);
  void tvManagersTreeItemClick(TObject* Sender, TIWTreeViewItem* ATreeViewItem);
  void btAddManagerClick(TObject* Sender);
  void btRemoveManagerClick(TObject* Sender);

 private:
  void RefreshManagers();
  TvexSecurityManager* FManager = nullptr;
  std::string FManagedGroup;
  std::string FSelectedManager;
};
