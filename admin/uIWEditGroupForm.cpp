// SPDX-License-Identifier: Apache-2.0
#include <kalvo/admin/uIWEditGroupForm.h>

#include <algorithm>
#include <vector>

#include <kalvo/admin/internal/EditPage.h>
#include <kalvo/admin/internal/TreeItems.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/platform/classes/Publish.h>

KALVO_PUBLISH(TIWEditGroupForm) {
  using T = TIWEditGroupForm;
  c.Field("IWRegion2", &T::IWRegion2);
  c.Field("IWImageFile1", &T::IWImageFile1);
  c.Field("lbFormPolicy", &T::lbFormPolicy);
  c.Field("IWRegion1", &T::IWRegion1);
  c.Field("lbGroupName", &T::lbGroupName);
  c.Field("edGroupName", &T::edGroupName);
  c.Field("lbGroupDescription", &T::lbGroupDescription);
  c.Field("edGroupDescription", &T::edGroupDescription);
  c.Field("cbOK", &T::cbOK);
  c.Field("btCancel", &T::btCancel);
  c.Field("dsGroups", &T::dsGroups);
  c.Field("rgManagers", &T::rgManagers);
  c.Field("lbManagers", &T::lbManagers);
  c.Field("tvManagers", &T::tvManagers);
  c.Field("btRemoveManager", &T::btRemoveManager);
  c.Field("edManager", &T::edManager);
  c.Field("btAddManager", &T::btAddManager);
  c.Property("OnChange", &T::OnChange, &T::SetOnChange);
  c.Method("cbOKClick", &T::cbOKClick);
  c.Method("btCancelClick", &T::btCancelClick);
  c.Method("IWAppFormRender", &T::IWAppFormRender);
  c.Method("tvManagersTreeItemClick", &T::tvManagersTreeItemClick);
  c.Method("btAddManagerClick", &T::btAddManagerClick);
  c.Method("btRemoveManagerClick", &T::btRemoveManagerClick);
}

TIWEditGroupForm::TIWEditGroupForm(TComponent* AOwner) : TIWAppForm(AOwner) { LoadForm(); }

void TIWEditGroupForm::cbOKClick(TObject*) {
  kalvo::admin::PostAndClose(this, dsGroups, edGroupName, FOnChange, "group");
}

void TIWEditGroupForm::btCancelClick(TObject*) { kalvo::admin::CancelAndClose(this, dsGroups); }

void TIWEditGroupForm::ShowManagers(TvexSecurityManager* Manager, const std::string& GroupName) {
  FManager = Manager;
  FManagedGroup = GroupName;
  rgManagers->SetVisible(true);
  lbManagers->SetCaption("Managers of " + GroupName);
  SetHeight(rgManagers->Top() + rgManagers->Height() + 16);
  RefreshManagers();
}

void TIWEditGroupForm::RefreshManagers() {
  tvManagers->Clear();
  FSelectedManager.clear();
  // The managers by group: the core reads them by user, so the list walks the records.
  TDataSet* ds = FManager ? FManager->GroupManagers() : nullptr;
  if (!ds) return;
  std::vector<std::string> names;
  const bool closed = !ds->Active();
  if (closed) ds->Open();
  for (ds->First(); !ds->Eof(); ds->Next())
    if (ds->FieldByName(FManager->GroupManagersGroupField())->AsString() == FManagedGroup)
      names.push_back(ds->FieldByName(FManager->GroupManagersUserField())->AsString());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    kalvo::admin::BuildItem(tvManagers, nullptr, name, kalvo::admin::kUserImage, false);
}

void TIWEditGroupForm::IWAppFormRender(TObject*) {
  btRemoveManager->SetEnabled(!FSelectedManager.empty());
  btAddManager->SetEnabled(FManager != nullptr);
}

void TIWEditGroupForm::tvManagersTreeItemClick(TObject*, TIWTreeViewItem* ATreeViewItem) {
  if (TIWTreeViewItem* previous = tvManagers->Selected()) kalvo::admin::Unhighlight(previous);
  tvManagers->SetSelected(ATreeViewItem);
  kalvo::admin::Highlight(ATreeViewItem);
  FSelectedManager = kalvo::admin::PlainCaption(ATreeViewItem);
}

void TIWEditGroupForm::btAddManagerClick(TObject*) {
  std::string name = edManager->Text();
  const auto first = name.find_first_not_of(' ');
  name = first == std::string::npos ? std::string()
                                    : name.substr(first, name.find_last_not_of(' ') - first + 1);
  if (name.empty()) throw Exception("Type the user name of the new manager.");
  FManager->AddGroupManager(FManagedGroup, name);
  edManager->SetText("");
  RefreshManagers();
}

void TIWEditGroupForm::btRemoveManagerClick(TObject*) {
  if (FSelectedManager.empty()) return;
  FManager->RemoveGroupManager(FManagedGroup, FSelectedManager);
  RefreshManagers();
}
