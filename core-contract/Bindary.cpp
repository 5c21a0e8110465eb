// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/Bindary.h>

#include <kalvo/core-contract/Expiry.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/db/Guards.h>

KALVO_PUBLISH(TvexBindary) {
  c.Property("DataSource", &TvexBindary::DataSource, &TvexBindary::SetDataSource);
}

KALVO_PUBLISH(TvexAccessBindary) {
  c.Property("PermissionField", &TvexAccessBindary::PermissionField,
             &TvexAccessBindary::SetPermissionField);
  c.Property("ValidUntilField", &TvexAccessBindary::ValidUntilField,
             &TvexAccessBindary::SetValidUntilField);
}

namespace {

std::string JoinKeyFields(const std::vector<std::string>& fields, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (fields[i].empty()) throw Exception("A key field of the binding has no name.");
    if (i) out += ';';
    out += fields[i];
  }
  return out;
}

}  // namespace

TvexBindary::TvexBindary(TComponent* AOwner) : TComponent(AOwner) {}

TvexBindary::~TvexBindary() { SetDataSource(nullptr); }

void TvexBindary::SetDataSource(TDataSource* Value) {
  if (Value == FDataSource) return;
  if (FDataSource) FDataSource->RemoveFreeNotification(this);
  FDataSource = Value;
  if (FDataSource) FDataSource->FreeNotification(this);
}

TDataSet* TvexBindary::DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }

void TvexBindary::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FDataSource) FDataSource = nullptr;
}

TvexSecurityManager* TvexBindary::SecurityManager() const {
  for (TComponent* c = Owner(); c; c = c->Owner())
    if (auto* m = dynamic_cast<TvexSecurityManager*>(c)) return m;
  return nullptr;
}

TDataSet* TvexBindary::OpenDataSet(bool& WasActive) const {
  TDataSet* ds = DataSet();
  WasActive = ds && ds->Active();
  if (ds && !WasActive) ds->Open();
  return ds;
}

bool TvexBindary::Locate(const std::string& KeyValue) {
  return Locate(std::vector<std::string>{KeyValue});
}

bool TvexBindary::Locate(const std::vector<std::string>& KeyValues) {
  const std::vector<std::string> fields = KeyFields();
  if (KeyValues.empty() || KeyValues.size() > fields.size())
    throw Exception(Name() + ": Locate takes 1 to " + std::to_string(fields.size()) +
                    " key values, not " + std::to_string(KeyValues.size()) + ".");
  if (!DataSet()) return false;
  const std::string keyFields = JoinKeyFields(fields, KeyValues.size());
  bool wasActive = false;
  TDataSet* ds = OpenDataSet(wasActive);
  std::vector<TValue> values(KeyValues.begin(), KeyValues.end());
  bool found = false;
  try {
    // First re-reads a table that was written since it was read (a cascade in the database, another
    // server), so that a locate never answers from rows that are gone.
    const int before = ds->RecNo();
    ds->First();
    found = ds->Locate(keyFields, values);
    if (!found) kalvo::core::MoveTo(ds, before);
  } catch (...) {
    if (!wasActive) ds->Close();
    throw;
  }
  if (!found && !wasActive) ds->Close();
  return found;
}

// --- TvexAccessBindary ------------------------------------------------------------------------

TvexAccessBindary::TvexAccessBindary(TComponent* AOwner) : TvexBindary(AOwner) {}

std::vector<std::string> TvexAccessBindary::KeyFields() const {
  return {OwnerField(), FPermissionField};
}

bool TvexAccessBindary::AddPermission(const std::string& OwnerName, const std::string& Permission,
                                      const std::string& EndTime) {
  kalvo::core::CheckEndTime(FValidUntilField, EndTime);
  if (OwnerName.empty() || Permission.empty() || !DataSet()) return false;
  kalvo::core::TOpenGuard open(DataSet());
  if (!kalvo::core::KnownOrUnchecked(OwnerBindary(), OwnerName)) return false;
  TvexSecurityManager* manager = SecurityManager();
  if (manager && !kalvo::core::KnownOrUnchecked(manager->PermissionBindary(), Permission))
    return false;
  if (Locate({OwnerName, Permission})) return false;
  try {
    std::vector<std::pair<std::string, std::string>> values{{OwnerField(), OwnerName},
                                                            {FPermissionField, Permission}};
    if (!EndTime.empty()) values.emplace_back(FValidUntilField, EndTime);
    kalvo::core::AppendRecord(DataSet(), values);
  } catch (const EDbKeyViolation&) {
    // Another session granted it between the look-up and the insert.
    throw Exception(OwnerName + " already holds the permission " + Permission + ".");
  }
  if (manager)
    manager->Audit(manager->Actor() + " granted '" + Permission + "' to '" + OwnerName + "'" +
                   (EndTime.empty() ? "" : " until " + EndTime));
  return true;
}

bool TvexAccessBindary::SetEndTime(const std::string& OwnerName, const std::string& Permission,
                                   const std::string& EndTime) {
  if (FValidUntilField.empty()) throw Exception("The binding names no end time field.");
  kalvo::core::CheckEndTime(FValidUntilField, EndTime);
  if (OwnerName.empty() || Permission.empty() || !DataSet()) return false;
  kalvo::core::TOpenGuard open(DataSet());
  if (!Locate({OwnerName, Permission})) return false;
  kalvo::core::StoreEndTime(DataSet(), FValidUntilField, EndTime);
  if (TvexSecurityManager* manager = SecurityManager())
    manager->Audit(manager->Actor() + " set the end of '" + Permission + "' of '" + OwnerName +
                   "' to " + (EndTime.empty() ? "none" : EndTime));
  return true;
}

bool TvexAccessBindary::RemovePermission(const std::string& OwnerName,
                                         const std::string& Permission) {
  if (OwnerName.empty() || Permission.empty() || !DataSet()) return false;
  kalvo::core::TOpenGuard open(DataSet());
  if (!Locate({OwnerName, Permission})) return false;
  DataSet()->Delete();
  if (TvexSecurityManager* manager = SecurityManager())
    manager->Audit(manager->Actor() + " revoked '" + Permission + "' from '" + OwnerName + "'");
  return true;
}

namespace kalvo::core {

TOpenGuard::TOpenGuard(TDataSet* DataSet) : FDataSet(DataSet) {
  if (FDataSet && !FDataSet->Active()) {
    FDataSet->Open();
    FOpened = true;
  }
}

TOpenGuard::~TOpenGuard() {
  if (FOpened) FDataSet->Close();
}

void MoveTo(TDataSet* DataSet, int RecNo) {
  DataSet->First();
  for (int i = 1; i < RecNo && !DataSet->Eof(); ++i) DataSet->Next();
}

bool KnownOrUnchecked(TvexBindary* Binding, const std::string& Key) {
  if (!Binding || !Binding->DataSet()) return true;
  return Binding->Locate(Key);
}

void CheckEndTime(const std::string& UntilField, const std::string& EndTime) {
  if (EndTime.empty()) return;
  const std::optional<std::string> canonical = ParseEndTime(EndTime);
  if (!canonical || *canonical != EndTime) throw Exception(BadEndTimeMessage(EndTime));
  if (UntilField.empty()) throw Exception("The binding names no end time field.");
}

void StoreEndTime(TDataSet* DataSet, const std::string& UntilField, const std::string& EndTime) {
  TField* f = DataSet->FieldByName(UntilField);
  if (EndTime.empty() ? f->IsNull() || f->AsString().empty() : f->AsString() == EndTime) return;
  DataSet->Edit();
  TEditGuard edit(DataSet);
  if (EndTime.empty())
    f->Clear();
  else
    f->SetAsString(EndTime);
  edit.Post();
}

void AppendRecord(TDataSet* DataSet,
                  const std::vector<std::pair<std::string, std::string>>& Values) {
  DataSet->Append();
  TEditGuard edit(DataSet);
  for (const auto& [field, value] : Values) DataSet->FieldByName(field)->SetAsString(value);
  edit.Post();
}

}  // namespace kalvo::core
