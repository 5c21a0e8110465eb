// SPDX-License-Identifier: Apache-2.0
// TIWWhoHasAccessForm, the page that answers who can do something, and why: pick a permission, or
// a control of a form that its policies name, and it lists every enabled user who holds the
// permission with the chain it comes through ("direct; through group X (until 3 Jan 12:00)"), or
// what the control is to each user (visible, hidden, enabled, disabled, read-only) with the policy
// that decides it.
//
// Contracts:
// - Created without an owner in the current web application by a page that sets
//   SecurityManager (not owned; must outlive the page) and calls ShowChoices before showing it.
//   Close releases the page. Opened for holders of the administration permission only (the
//   opener's check); the page itself reads only through the manager.
// - What it lists is TvexSecurityManager::WhoHasPermission and ControlStates, the same answers the
//   checks and the policy enforcement give; captions are escaped where data enters them.
#pragma once

#include <map>
#include <string>

#include <kalvo/platform/web/Web.h>

class TvexSecurityManager;

class TIWWhoHasAccessForm : public TIWAppForm {
  KALVO_CLASS(TIWWhoHasAccessForm, TIWAppForm)

  explicit TIWWhoHasAccessForm(TComponent* AOwner);

  // --- controls, bound from the form file
  TIWRegion* IWRegion2 = nullptr;
  TIWImageFile* IWImageFile1 = nullptr;
  TIWLabel* lbTitle = nullptr;
  TIWRegion* IWRegion1 = nullptr;
  TIWLabel* lbPick = nullptr;
  TIWTreeView* tvPick = nullptr;
  TIWLabel* lbResult = nullptr;
  TIWTreeView* tvAccess = nullptr;
  TIWButton* btClose = nullptr;

  TvexSecurityManager* SecurityManager = nullptr;

  // Fills the choices: "Permissions" with every permission in name order, and "Form controls"
  // with every form that has policies, each with the controls they name, in name order.
  void ShowChoices();
  // The answers for one choice (what clicking its item shows).
  void ShowPermission(const std::string& Permission);
  void ShowControl(const std::string& FormName, const std::string& Control);

  void tvPickTreeItemClick(TObject* Sender, TIWTreeViewItem* ATreeViewItem);
  void btCloseClick(TObject* Sender);

 private:
  // What each choice item stands for, by item name: a permission (empty Form) or a control.
  struct TChoice {
    std::string Form;
    std::string Name;
  };
  std::map<std::string, TChoice> FChoices;
};
