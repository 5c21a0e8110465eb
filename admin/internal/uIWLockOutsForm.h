// SPDX-License-Identifier: Apache-2.0
// TIWLockOutsForm, the page that lists what the sign-in throttle holds now: the accounts (who, how
// long since, how long still, how many failures), the client addresses it has locked, and the
// global limits while they refuse sign-ins; it clears the selected one. Opened from the
// administration page; opening it and clearing a lock are recorded in the audit log.
//
// Contracts:
// - Created without an owner in the current web application by the administration page, which
//   sets SecurityManager (not owned; must outlive the page) and calls Reload(true) before showing
//   it. Close releases the page.
// - Lists the manager's own throttle (LockOuts.h): locks held by other application servers are
//   not seen here.
// - Clear Lock acts on the tree's selected item only; after a Refresh no item is selected. Every
//   clear is recorded in the audit log (lock-out, address lock, global limit).
#pragma once

#include <string>
#include <vector>

#include <kalvo/platform/web/Web.h>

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
  // The held accounts, in the order of their items (the first items of the tree).
  const std::vector<std::string>& Accounts() const { return FAccounts; }
  // What each item stands for, by item index: 'u' an account, 'a' a client address, 'g' the global
  // limits; and the account's or address's text.
  struct TEntry {
    char Kind = 'u';
    std::string Text;
  };
  const std::vector<TEntry>& Entries() const { return FEntries; }

  void tvLockedTreeItemClick(TObject* Sender, TIWTreeViewItem* ATreeViewItem);
  void btClearLockClick(TObject* Sender);
  void btRefreshClick(TObject* Sender);
  void btCloseClick(TObject* Sender);

 private:
  std::vector<std::string> FAccounts;
  std::vector<TEntry> FEntries;
};
