// SPDX-License-Identifier: Apache-2.0
// TIWUserRightsForm, the page that shows what one user holds and why: each permission with its
// sources ("direct", "through group X"), and each form policy with what it does to that user's
// controls. Opened from the Users tab of the administration page.
//
// Contracts:
// - Created without an owner in the current web application by the administration page, which
//   sets SecurityManager (not owned; must outlive the page) and calls ShowUser before showing it.
//   Close releases the page.
// - What it lists is TvexSecurityManager::EffectivePermissions, the same answer the permission
//   checks give; captions are escaped where data enters them.
#pragma once

#include <string>

#include <kalvo/platform/web/Web.h>

class TvexSecurityManager;

class TIWUserRightsForm : public TIWAppForm {
  KALVO_CLASS(TIWUserRightsForm, TIWAppForm)

  explicit TIWUserRightsForm(TComponent* AOwner);

  // --- controls, bound from the form file
  TIWRegion* IWRegion2 = nullptr;
  TIWImageFile* IWImageFile1 = nullptr;
  TIWLabel* lbFormPolicy = nullptr;
  TIWRegion* IWRegion1 = nullptr;
  TIWLabel* lbUser = nullptr;
  TIWTreeView* tvRights = nullptr;
  TIWButton* btClose = nullptr;

  TvexSecurityManager* SecurityManager = nullptr;

  // Fills the page for UserName: two top-level items, "Permissions" and "Form policies", with one
  // child per permission ("<name>: direct; through group X") and per policy
  // ("<name> on <form>: <effect> (<controls>)").
  void ShowUser(const std::string& UserName);

  void btCloseClick(TObject* Sender);
};
