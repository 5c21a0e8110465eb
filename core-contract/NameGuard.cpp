// SPDX-License-Identifier: Apache-2.0
// TvexSecurityManager::GuardNames: the name rule on every post of the security datasets.
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/NameRule.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/db/DataSet.h>

namespace {

struct TNameField {
  std::string Field;
  std::string What;  // "user name"
  bool Description = false;
};

int FieldIndex(TDataSet* d, TField* f) {
  for (int i = 0; i < d->FieldCount(); ++i)
    if (d->Fields(i) == f) return i;
  return -1;
}

// A new or renamed name must not look like another record's (the records held: a name another
// server stored a moment ago is not seen until they are read again). The same name is left to
// the store's own uniqueness, whose message says so.
void RefuseLookAlike(TDataSet* d, TField* f, const std::string& name, const std::string& what) {
  const int column = FieldIndex(d, f);
  if (column < 0) return;
  const int current = d->State() == dsInsert ? -1 : d->CurrentRecordIndex();
  if (current >= 0) {
    const TValue& stored = d->StoredValue(current, column);
    if (!stored.IsNull() && stored.ToString() == name) return;  // not renamed
  }
  const std::string skeleton = kalvo::core::NameSkeleton(name);
  for (int r = 0; r < d->RecordCount(); ++r) {
    if (r == current) continue;
    const TValue& other = d->StoredValue(r, column);
    if (other.IsNull()) continue;
    const std::string text = other.ToString();
    if (text != name && kalvo::core::NameSkeleton(text) == skeleton)
      throw Exception(kalvo::core::ConfusableNameMessage(what, name, text));
  }
}

// Chains a BeforePost that checks the given fields (copies only: the dataset may outlive the
// manager). `what` may depend on the record (a permission record that is a policy).
void Guard(TDataSet* ds, std::vector<TNameField> fields,
           std::function<std::string(TDataSet*, const std::string&)> whatOf = {}) {
  if (!ds) return;
  std::erase_if(fields, [](const TNameField& f) { return f.Field.empty(); });
  if (fields.empty()) return;
  TDataSetNotifyEvent previous = ds->BeforePost();
  ds->SetBeforePost([previous, fields, whatOf](TDataSet* d) {
    if (previous) previous(d);
    for (const TNameField& nf : fields) {
      TField* f = d->FindField(nf.Field);
      if (!f) continue;
      const std::string what = whatOf ? whatOf(d, nf.What) : nf.What;
      if (nf.Description) {
        if (!f->IsNull()) kalvo::core::CheckDescription(f->AsString(), what);
        continue;
      }
      const std::string value = f->IsNull() ? std::string() : f->AsString();
      const std::string name = kalvo::core::CheckedName(value, what);
      RefuseLookAlike(d, f, name, what);
      if (name != value) f->SetAsString(name);
    }
  });
}

}  // namespace

void TvexSecurityManager::GuardNames() {
  FGuarded |= kGuardedNames;
  TvexUserBindary* users = FUserBindary;
  Guard(users->DataSet(),
        {{users->UserNameField(), "user name"}, {users->FullNameField(), "full name", true}});
  TvexGroupBindary* groups = FGroupBindary;
  Guard(groups->DataSet(), {{groups->GroupNameField(), "group name"},
                            {groups->GroupDescriptionField(), "group description", true}});
  TvexPermissionBindary* perms = FPermissionBindary;
  const std::string item = perms->ItemField();
  const std::string form = perms->FormNameField();
  // A form policy is a permission record that names components or a form (a new policy may
  // govern no component yet): the message names what the user typed.
  Guard(perms->DataSet(), {{perms->PermissionField(), "permission name"}},
        [item, form](TDataSet* d, const std::string& what) -> std::string {
          for (const std::string& name : {item, form}) {
            if (name.empty()) continue;
            TField* f = d->FindField(name);
            if (f && !f->IsNull() && !f->AsString().empty()) return "policy name";
          }
          return what;
        });
}
