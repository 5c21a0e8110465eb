// SPDX-License-Identifier: Apache-2.0
// A security model in memory datasets, a web session driven in-process, and a security dialog
// component wired to both: the fixture of the administration page tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <kalvo/admin/internal/uIWSecDlgForm.h>
#include <kalvo/admin/uIWSecDlg.h>
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/platform/db/internal/MemDataSet.h>
#include <kalvo/platform/web/TestDriver.h>
#include <kalvo/platform/web/Web.h>

// The six datasets and a security manager bound to them, all owned by one component.
class TSecurityModel {
 public:
  TSecurityModel() : FOwner(new TComponent(nullptr)) {
    Users = Table("Users", {{"UserName", ftString},
                            {"FullName", ftString},
                            {"Password", ftString},
                            {"AccessCount", ftInteger},
                            {"CreatedDate", ftDate},
                            {"CreatedTime", ftTime},
                            {"Enabled", ftBoolean},
                            {"LastAccess", ftDate},
                            {"MustChange", ftBoolean}});
    UserPerms = Table("UserPerms", {{"UserName", ftString}, {"Permission", ftString}});
    Perms = Table("Perms", {{"Permission", ftString},
                            {"Item", ftString},
                            {"Action", ftInteger},
                            {"FormName", ftString}});
    Groups = Table("Groups", {{"GroupName", ftString}, {"Description", ftString}});
    GroupPerms = Table("GroupPerms", {{"GroupName", ftString}, {"Permission", ftString}});
    Members = Table("Members", {{"UserName", ftString}, {"GroupName", ftString}});

    Manager = new TvexSecurityManager(FOwner.get());
    TvexUserBindary* u = Manager->UserBindary();
    u->SetDataSource(Source(Users));
    u->SetUserNameField("UserName");
    u->SetFullNameField("FullName");
    u->SetPasswordField("Password");
    u->SetAccessCountField("AccessCount");
    u->SetCreatedDateField("CreatedDate");
    u->SetCreatedTimeField("CreatedTime");
    u->SetEnabledField("Enabled");
    u->SetLastAccessField("LastAccess");
    u->UserPermissions()->SetDataSource(Source(UserPerms));
    u->UserPermissions()->SetUserNameField("UserName");
    u->UserPermissions()->SetPermissionField("Permission");
    TvexPermissionBindary* p = Manager->PermissionBindary();
    p->SetDataSource(Source(Perms));
    p->SetPermissionField("Permission");
    p->SetItemField("Item");
    p->SetActionField("Action");
    p->SetFormNameField("FormName");
    TvexGroupBindary* g = Manager->GroupBindary();
    g->SetDataSource(Source(Groups));
    g->SetGroupNameField("GroupName");
    g->SetGroupDescriptionField("Description");
    g->GroupPermissions()->SetDataSource(Source(GroupPerms));
    g->GroupPermissions()->SetGroupNameField("GroupName");
    g->GroupPermissions()->SetPermissionField("Permission");
    g->GroupMembershipBindary()->SetDataSource(Source(Members));
    g->GroupMembershipBindary()->SetUserNameField("UserName");
    g->GroupMembershipBindary()->SetGroupNameField("GroupName");
  }

  // Appends one record; values in field order, missing ones stay null.
  static void Row(TMemDataSet* ds, const std::vector<std::string>& values) {
    bool wasOpen = ds->Active();
    ds->Open();
    ds->Append();
    for (std::size_t i = 0; i < values.size(); ++i)
      ds->Fields(static_cast<int>(i))->SetAsString(values[i]);
    ds->Post();
    if (!wasOpen) ds->Close();
  }
  void User(const std::string& name) { Row(Users, {name, name + " Full"}); }
  void Grant(const std::string& user, const std::string& perm) { Row(UserPerms, {user, perm}); }
  void Perm(const std::string& name) { Row(Perms, {name}); }
  void Group(const std::string& name) { Row(Groups, {name, "about " + name}); }
  void GroupGrant(const std::string& g, const std::string& perm) { Row(GroupPerms, {g, perm}); }
  void Member(const std::string& user, const std::string& group) { Row(Members, {user, group}); }

  TComponent* Owner() const { return FOwner.get(); }

  TMemDataSet *Users, *UserPerms, *Perms, *Groups, *GroupPerms, *Members;
  TvexSecurityManager* Manager;

 private:
  TMemDataSet* Table(const std::string& name,
                     const std::vector<std::pair<std::string, TFieldType>>& fields) {
    auto* ds = new TMemDataSet(FOwner.get());
    ds->SetName(name);
    for (const auto& [f, t] : fields) ds->AddField(f, t);
    return ds;
  }
  TDataSource* Source(TDataSet* ds) {
    auto* s = new TDataSource(FOwner.get());
    s->SetDataSet(ds);
    return s;
  }
  std::unique_ptr<TComponent> FOwner;
};

// A session whose main form is an empty page; the dialog component sits on the model's owner.
class AdminPageTest : public ::testing::Test {
 protected:
  AdminPageTest() {
    Server.SetLogSink([](const std::string&) {});
    Server.SetMainFormFactory([] { return new TIWAppForm(nullptr); });
    Dialog = new TvexIWSecurityDlg(Model.Owner());
    Dialog->SetSecurityManager(Model.Manager);
  }
  // Runs Execute inside a request and loads the page as the browser would.
  TIWSecDlgForm* Open() {
    Driver.Start();
    Driver.Run([&] { EXPECT_FALSE(Dialog->Execute()); });
    Driver.Render();
    return Page();
  }
  TIWSecDlgForm* Page() const { return Driver.ActiveForm<TIWSecDlgForm>(); }
  // Captions of a tree's items in list order, each "<parent index>:<plain caption>".
  static std::vector<std::string> Items(const TIWTreeView* tree) {
    std::vector<std::string> out;
    for (int i = 0; i < tree->Count(); ++i) {
      const TIWTreeViewItem* item = tree->Items(i);
      out.push_back(std::to_string(item->Parent() ? item->Parent()->Index() : -1) + ":" +
                    item->Data()->Strings(0));
    }
    return out;
  }

  TSecurityModel Model;
  TIWServerController Server;
  TIWTestDriver Driver{Server};
  TvexIWSecurityDlg* Dialog;
};
