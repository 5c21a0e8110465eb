// SPDX-License-Identifier: Apache-2.0
// The fixture of the action tests: the administration page fixture plus a record of the dialog
// component's six events, cheap password hashing, and a snapshot of everything an action may
// change (to assert that a guarded action changed nothing).
#pragma once

#include <string>
#include <vector>

#include "tests/admin/AdminFixture.h"

class AdminActionsTest : public AdminPageTest {
 protected:
  AdminActionsTest() {
    // The smallest argon2id cost: the tests hash, they don't measure.
    Model.Manager->SetPasswordOpsLimit(1);
    Model.Manager->SetPasswordMemLimitKiB(8);
    auto record = [this](const char* what) {
      return [this, what](TObject* Sender, std::string Name) {
        EXPECT_EQ(Sender, Dialog) << what;
        Events.push_back(std::string(what) + ":" + Name);
      };
    };
    Dialog->SetOnUserAdded(record("UserAdded"));
    Dialog->SetOnUserEdited(record("UserEdited"));
    Dialog->SetOnUserDeleted(record("UserDeleted"));
    Dialog->SetOnGroupAdded(record("GroupAdded"));
    Dialog->SetOnGroupEdited(record("GroupEdited"));
    Dialog->SetOnGroupDeleted(record("GroupDeleted"));
  }

  // Runs a handler of the administration page inside a request of the session, for the guards
  // that a disabled button keeps a click from reaching.
  void Call(void (TIWSecDlgForm::*Handler)(TObject*)) {
    Driver.Run([&] { (Page()->*Handler)(nullptr); });
  }

  // The six trees (items and selection), the index fields, the record counts and the active page.
  std::string Snapshot() const {
    std::string s = Driver.ActiveForm() ? Driver.ActiveForm()->ClassName() : "none";
    if (const TIWSecDlgForm* page = Page()) {
      for (const TIWTreeView* tree :
           {page->tvUsers, page->tvPermissions, page->tvGroups, page->tvPermGroups,
            page->tvGroupMembers, page->tvUserMembers}) {
        s += "|" + tree->Name() + ":";
        for (const std::string& item : Items(tree)) s += item + ",";
        s += " selected " + tree->SelectedName();
      }
      for (int index :
           {page->tvUsersIndex, page->tvPermissionsIndex, page->tvGroupsIndex,
            page->tvPermGroupsIndex, page->tvGroupMembersIndex, page->tvUserMembersIndex})
        s += " " + std::to_string(index);
    }
    for (TMemDataSet* ds :
         {Model.Users, Model.UserPerms, Model.Perms, Model.Groups, Model.GroupPerms, Model.Members})
      s += " " + ds->Name() + "=" + std::to_string(ds->RecordCount());
    return s;
  }

  // Deletes the first record of ds whose first field holds Key, as another session would.
  static void DeleteBehindTheBack(TMemDataSet* ds, const std::string& Key,
                                  const std::string& Second = "") {
    ds->Open();
    bool found = Second.empty()
                     ? ds->Locate(ds->Fields(0)->FieldName(), TValue(Key))
                     : ds->Locate(ds->Fields(0)->FieldName() + ";" + ds->Fields(1)->FieldName(),
                                  {TValue(Key), TValue(Second)});
    ASSERT_TRUE(found) << Key;
    ds->Delete();
  }

  std::vector<std::string> Events;
};
