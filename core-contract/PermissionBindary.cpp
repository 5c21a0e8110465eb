// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/PermissionBindary.h>

#include <kalvo/core-contract/NameRule.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/db/Guards.h>

KALVO_PUBLISH(TvexPermissionBindary) {
  c.Property("PermissionField", &TvexPermissionBindary::PermissionField,
             &TvexPermissionBindary::SetPermissionField);
  c.Property("ItemField", &TvexPermissionBindary::ItemField, &TvexPermissionBindary::SetItemField);
  c.Property("ActionField", &TvexPermissionBindary::ActionField,
             &TvexPermissionBindary::SetActionField);
  c.Property("FormNameField", &TvexPermissionBindary::FormNameField,
             &TvexPermissionBindary::SetFormNameField);
}

TvexPermissionBindary::TvexPermissionBindary(TComponent* AOwner) : TvexBindary(AOwner) {}

void TvexPermissionBindary::StorePolicy(const std::string& PolicyName,
                                        const std::string& JoinedText, const std::string& FormName,
                                        std::uint8_t PolicyType) {
  if (PolicyName.empty()) throw Exception("A policy needs a name.");
  // The rule holds here whatever guards the application installed on the dataset: the design
  // tool and the library's callers store through this call too.
  const std::string name = kalvo::core::CheckedName(PolicyName, "policy name");
  if (PolicyType > 3)
    throw Exception("Policy '" + name + "' has no valid type (" + std::to_string(PolicyType) +
                    ").");
  TDataSet* ds = DataSet();
  if (!ds) throw EDatabaseError(Name() + ": The permission binding has no dataset.");
  // A tool that never showed the administration page still keeps the core's rules.
  if (TvexSecurityManager* manager = SecurityManager()) manager->EnsureGuarded();
  kalvo::core::TOpenGuard open(ds);
  const bool exists = Locate(name);
  if (exists)
    ds->Edit();
  else
    ds->Append();
  TEditGuard edit(ds);
  try {
    if (!exists) ds->FieldByName(FPermissionField)->SetAsString(name);
    if (!FItemField.empty()) ds->FieldByName(FItemField)->SetAsString(JoinedText);
    if (!FActionField.empty()) ds->FieldByName(FActionField)->SetAsInteger(PolicyType);
    if (!FFormNameField.empty()) ds->FieldByName(FFormNameField)->SetAsString(FormName);
    edit.Post();
  } catch (const EDbKeyViolation&) {
    // Another session stored a permission of that name between the look-up and the insert.
    throw Exception("A permission named " + name + " already exists.");
  }
}

std::string TvexPermissionBindary::PolicyRefusal(const std::string& PolicyName, int PolicyType,
                                                 const std::string& FormName) {
  if (PolicyType < 0 || PolicyType > 3)
    return "Policy '" + PolicyName + "' has no type. Choose one; nothing was saved.";
  if (!DataSet() || FFormNameField.empty()) return {};
  kalvo::core::TOpenGuard open(DataSet());
  if (!Locate(PolicyName)) {
    // Names that differ only in letter case read as one: a second spelling of another form's
    // policy or of a permission would be taken for it by whoever grants it.
    TDataSet* ds = DataSet();
    ds->First();
    if (!ds->Locate(FPermissionField, TValue(PolicyName), {loCaseInsensitive})) return {};
    const std::string stored = ds->FieldByName(FPermissionField)->AsString();
    TField* form = ds->FieldByName(FFormNameField);
    // This form's own policy: the designer renames it.
    if (!form->IsNull() && form->AsString() == FormName) return {};
    return "Policy '" + PolicyName + "' differs only in letter case from the stored '" + stored +
           "'. Nothing was saved.";
  }
  TField* form = DataSet()->FieldByName(FFormNameField);
  if (form->IsNull() || form->AsString().empty() || form->AsString() == FormName) return {};
  return "Policy '" + PolicyName + "' belongs to the form '" + form->AsString() +
         "'. Nothing was saved.";
}
