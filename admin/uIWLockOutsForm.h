// TIWLockOutsForm, the page that lists the accounts the sign-in throttle holds now (who, how long
// since, how long still, how many failures) and clears the selected one. Opened from the
// administration page; opening it and clearing a lock are recorded in the audit log.
//
// Contracts:
// - Created without an owner in the current web application by the administration page, which
//   sets SecurityManager (not owned; must outlive the page) and calls Reload(true) before showing
//   it. Close releases the page.
// - Lists the manager's own throttle (LockOuts.h): locks held by other application servers are
//   not seen here.
// - Clear Lock acts on the tree's selected item only; after a Refresh no item is selected.
#pragma once

#include <string>
#include <vector>

#include "platform/web/Web.h"

class TvexSecurityManager;

class TIWLockOutsForm : public TIWAppForm {
  KALVO_CLASS(TIWLockOutsForm, TIWAppForm)

  explicit TIWLockOutsForm(TComponent* AOwner);

  // --- controls, bound from the form file
  TIWRegion* IWRegion2 = nullptr;
  TIWImageFile* IWImageFile1 = nullptr;
  TIWLabel* lbFormPolicy = nullptr;
  TIWRegion* IWRegion1 = nullptr;
  TIWLabel* lbMessage = nullptr;
  TIWTreeView* tvLocked = nullptr;
  TIWButton* btClearLock = nullptr;
  TIWButton* btRefresh = nullptr;
  TIWButton* btClose = nullptr;

  TvexSecurityManager* SecurityManager = nullptr;

  // Lists the held accounts afresh; Audit records that they were looked at.
  void Reload(bool Audit);
  // The account of each item, by item index.
  const std::vector<std::string>& Accounts() const { return FAccounts; }

  void tvLockedTreeItemClick(TObject* Sender, TIWTreeViewItem* ATreeViewItem);
  void btClearLockClick(TObject* Sender);
  void btRefreshClick(TObject* Sender);
  void btCloseClick(TObject* Sender);

 private:
  std::vector<std::string> FAccounts;
};
