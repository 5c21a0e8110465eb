// SPDX-License-Identifier: Apache-2.0
#include <kalvo/admin/internal/uIWUserRightsForm.h>

#include <kalvo/admin/internal/ControlCaptions.h>
#include <kalvo/admin/internal/TreeItems.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/platform/classes/Publish.h>

KALVO_PUBLISH(TIWUserRightsForm) {
  using T = TIWUserRightsForm;
  c.Field("IWRegion2", &T::IWRegion2);
  c.Field("IWImageFile1", &T::IWImageFile1);
  c.Field("lbFormPolicy", &T::lbFormPolicy);
  c.Field("IWRegion1", &T::IWRegion1);
  c.Field("lbUser", &T::lbUser);
  c.Field("tvRights", &T::tvRights);
  c.Field("btClose", &T::btClose);
  c.Method("btCloseClick", &T::btCloseClick);
}

namespace {

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : separator) + p;
  return out;
}

}  // namespace

TIWUserRightsForm::TIWUserRightsForm(TComponent* AOwner) : TIWAppForm(AOwner) { LoadForm(); }

void TIWUserRightsForm::ShowUser(const std::string& UserName) {
  using kalvo::admin::BuildItem;
  tvRights->Clear();
  const TvexEffectiveRights r = SecurityManager->EffectivePermissions(UserName);
  if (!r.Exists) {
    lbUser->SetCaption("The user " + UserName + " no longer exists.");
    return;
  }
  lbUser->SetCaption(r.Enabled ? "What " + UserName + " holds, and where it comes from."
                               : UserName +
                                     " is disabled and holds nothing until enabled again; "
                                     "these are the grants that would then apply.");
  TIWTreeViewItem* perms =
      BuildItem(tvRights, nullptr, "Permissions (" + std::to_string(r.Permissions.size()) + ")",
                kalvo::admin::kPermissionImage, true);
  for (const TvexPermissionSource& p : r.Permissions)
    BuildItem(tvRights, perms, p.Permission + ": " + p.Chain(), kalvo::admin::kPermissionImage,
              false);
  TIWTreeViewItem* policies =
      BuildItem(tvRights, nullptr, "Form policies (" + std::to_string(r.Policies.size()) + ")",
                kalvo::admin::kPermissionImage, true);
  for (const TvexPolicyEffect& e : r.Policies) {
    // A control by what its user reads on it as well as by the name the policy stores.
    const auto captions = kalvo::admin::ControlCaptions(e.FormName);
    std::vector<std::string> controls;
    for (const std::string& name : e.Components)
      controls.push_back(kalvo::admin::NamedControl(captions, name));
    BuildItem(tvRights, policies,
              e.Policy + " on " + e.FormName + ": " + e.Effect + " (" +
                  (controls.empty() ? std::string("no controls") : Joined(controls, ", ")) + ")",
              kalvo::admin::kPermissionImage, false);
  }
}

void TIWUserRightsForm::btCloseClick(TObject*) { Release(); }
