// SPDX-License-Identifier: Apache-2.0
#include <kalvo/admin/uIWWhoHasAccessForm.h>

#include <set>
#include <vector>

#include <kalvo/admin/internal/TreeItems.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/db/DataSet.h>

KALVO_PUBLISH(TIWWhoHasAccessForm) {
  using T = TIWWhoHasAccessForm;
  c.Field("IWRegion2", &T::IWRegion2);
  c.Field("IWImageFile1", &T::IWImageFile1);
  c.Field("lbTitle", &T::lbTitle);
  c.Field("IWRegion1", &T::IWRegion1);
  c.Field("lbPick", &T::lbPick);
  c.Field("tvPick", &T::tvPick);
  c.Field("lbResult", &T::lbResult);
  c.Field("tvAccess", &T::tvAccess);
  c.Field("btClose", &T::btClose);
  c.Method("tvPickTreeItemClick", &T::tvPickTreeItemClick);
  c.Method("btCloseClick", &T::btCloseClick);
}

namespace {

std::string Text(const TValue& v) { return v.IsString() ? v.String() : v.ToString(); }

// "visible, disabled" and so on: every one of the three properties as the policies leave it.
std::string Describe(const TvexControlState& s) {
  if (!s.Visible) return "hidden (policy " + s.Policy + ")";
  std::string out = std::string("visible, ") + (s.Enabled ? "enabled" : "disabled");
  if (s.ReadOnly) out += ", read-only";
  if (!s.Policy.empty()) out += " (policy " + s.Policy + ")";
  return out;
}

}  // namespace

TIWWhoHasAccessForm::TIWWhoHasAccessForm(TComponent* AOwner) : TIWAppForm(AOwner) { LoadForm(); }

void TIWWhoHasAccessForm::ShowChoices() {
  using kalvo::admin::BuildItem;
  tvPick->Clear();
  tvAccess->Clear();
  FChoices.clear();
  TvexPermissionBindary* perms = SecurityManager->PermissionBindary();
  std::set<std::string> names;
  std::map<std::string, std::set<std::string>> forms;
  if (TDataSet* ds = perms->DataSet()) {
    // Read as it is held, without moving the dataset another page may stand on.
    const bool closed = !ds->Active();
    if (closed) ds->Open();
    const TField* name = ds->FindField(perms->PermissionField());
    const TField* form =
        perms->FormNameField().empty() ? nullptr : ds->FindField(perms->FormNameField());
    const TField* item = perms->ItemField().empty() ? nullptr : ds->FindField(perms->ItemField());
    for (int r = 0; name && r < ds->RecordCount(); ++r) {
      names.insert(Text(ds->StoredValue(r, name->Index())));
      if (!form || !item) continue;
      const TValue& f = ds->StoredValue(r, form->Index());
      const std::string controls = Text(ds->StoredValue(r, item->Index()));
      if (f.IsNull() || Text(f).empty() || controls.empty()) continue;
      for (std::size_t start = 0;;) {
        const std::size_t comma = controls.find(',', start);
        const std::string c = controls.substr(start, comma - start);
        if (!c.empty()) forms[Text(f)].insert(c);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    if (closed) ds->Close();
  }
  names.erase("");
  TIWTreeViewItem* top =
      BuildItem(tvPick, nullptr, "Permissions", kalvo::admin::kPermissionImage, true);
  for (const std::string& p : names)
    FChoices[BuildItem(tvPick, top, p, kalvo::admin::kPermissionImage, false)->Name()] = {"", p};
  TIWTreeViewItem* controls =
      BuildItem(tvPick, nullptr, "Form controls", kalvo::admin::kPermissionImage, true);
  for (const auto& [form, named] : forms) {
    TIWTreeViewItem* f = BuildItem(tvPick, controls, form, kalvo::admin::kPermissionImage, true);
    for (const std::string& c : named)
      FChoices[BuildItem(tvPick, f, c, kalvo::admin::kPermissionImage, false)->Name()] = {form, c};
  }
  lbResult->SetCaption("Pick a permission, or a control of a form.");
}

void TIWWhoHasAccessForm::ShowPermission(const std::string& Permission) {
  tvAccess->Clear();
  const std::vector<TvexAccessHolder> holders = SecurityManager->WhoHasPermission(Permission);
  lbResult->SetCaption("Who holds " + Permission + ": " + std::to_string(holders.size()) +
                       (holders.size() == 1 ? " user." : " users."));
  for (const TvexAccessHolder& h : holders)
    kalvo::admin::BuildItem(tvAccess, nullptr, h.UserName + ": " + h.Chain(),
                            kalvo::admin::kUserImage, false);
}

void TIWWhoHasAccessForm::ShowControl(const std::string& FormName, const std::string& Control) {
  tvAccess->Clear();
  const std::vector<TvexControlState> states = SecurityManager->ControlStates(FormName, Control);
  std::size_t usable = 0;
  for (const TvexControlState& s : states) usable += s.State == "enabled";
  lbResult->SetCaption(Control + " on " + FormName + ": usable by " + std::to_string(usable) +
                       " of " + std::to_string(states.size()) + " users.");
  for (const TvexControlState& s : states)
    kalvo::admin::BuildItem(tvAccess, nullptr, s.UserName + ": " + Describe(s),
                            kalvo::admin::kUserImage, false);
}

void TIWWhoHasAccessForm::tvPickTreeItemClick(TObject*, TIWTreeViewItem* ATreeViewItem) {
  if (!ATreeViewItem) return;
  const auto choice = FChoices.find(ATreeViewItem->Name());
  if (choice == FChoices.end()) return;
  tvPick->SetSelected(ATreeViewItem);
  if (choice->second.Form.empty())
    ShowPermission(choice->second.Name);
  else
    ShowControl(choice->second.Form, choice->second.Name);
}

void TIWWhoHasAccessForm::btCloseClick(TObject*) { Release(); }
