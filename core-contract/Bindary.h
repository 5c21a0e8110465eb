// SPDX-License-Identifier: Apache-2.0
// TvexBindary, the base of the security core's dataset bindings: a reference to a data source and
// a locate operation over the binding's key fields; TvexAccessBindary, the base of the two bindings
// that grant permissions to an owner (a user or a group).
//
// Contract: a binding is owned by the security manager (or by another binding) and never owns its
// data source; it clears the reference when the data source is destroyed. DataSource and its
// DataSet may be unset: then every operation answers false and changes nothing. An operation that
// finds the dataset closed opens it and, unless it leaves the dataset on a located record, closes
// it again. Names compare exactly (letter case counts). Errors of the dataset layer propagate.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include <kalvo/platform/classes/Component.h>

class TDataSource;
class TDataSet;
class TvexSecurityManager;

class TvexBindary : public TComponent {
  KALVO_CLASS(TvexBindary, TComponent)

  explicit TvexBindary(TComponent* AOwner);
  ~TvexBindary() override;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* Value);
  // The data source's dataset, nullptr when either is unset.
  TDataSet* DataSet() const;

  // Moves the dataset to the first record whose key fields hold these values, in the order of
  // KeyFields(); fewer values than key fields match on the leading ones. True leaves the dataset on
  // that record; false changes nothing. Raises Exception for more values than key fields or a key
  // field whose name is empty.
  bool Locate(const std::string& KeyValue);
  bool Locate(const std::vector<std::string>& KeyValues);
  // Locate({"bob", "staff"}) takes this one (a braced pair of literals would otherwise also make a
  // std::string from two pointers).
  bool Locate(std::initializer_list<std::string> KeyValues) {
    return Locate(std::vector<std::string>(KeyValues));
  }

  // The names of the fields that Locate matches, in order.
  virtual std::vector<std::string> KeyFields() const = 0;
  // The manager this binding belongs to (found through the owners), nullptr when none.
  TvexSecurityManager* SecurityManager() const;

  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  // The dataset, opened if it was closed; nullptr when there is none. `WasActive` tells the caller
  // whether to close it again.
  TDataSet* OpenDataSet(bool& WasActive) const;

 private:
  TDataSource* FDataSource = nullptr;
};

// A binding of (owner name, permission name) rows.
class TvexAccessBindary : public TvexBindary {
  KALVO_CLASS(TvexAccessBindary, TvexBindary)

  explicit TvexAccessBindary(TComponent* AOwner);

  const std::string& PermissionField() const { return FPermissionField; }
  void SetPermissionField(const std::string& Value) { FPermissionField = Value; }
  const std::string& GetPermissionField() const { return FPermissionField; }

  // Grants Permission to Owner. True: the row now exists and was added by this call. False, with
  // nothing changed: an empty name, the pair is already stored, the owner is not a record of the
  // owner binding's dataset, or the permission is not a record of the manager's permission binding
  // (each checked only where that dataset is set).
  bool AddPermission(const std::string& OwnerName, const std::string& Permission) {
    return AddPermission(OwnerName, Permission, "");
  }
  // The same with an end time (Expiry.h's stored form; "" none), after which the grant counts
  // nowhere. Raises Exception with kalvo::core::BadEndTimeMessage for one not in the stored form,
  // and "The binding names no end time field." when ValidUntilField is empty.
  bool AddPermission(const std::string& OwnerName, const std::string& Permission,
                     const std::string& EndTime);
  // Gives a stored grant another end time ("" none). True: the grant is stored and now has it;
  // false: it is not stored. Raises as AddPermission.
  bool SetEndTime(const std::string& OwnerName, const std::string& Permission,
                  const std::string& EndTime);
  // The field holding a grant's end time (UTC, Expiry.h); empty: this binding's grants never end.
  const std::string& ValidUntilField() const { return FValidUntilField; }
  void SetValidUntilField(const std::string& Value) { FValidUntilField = Value; }
  // Revokes it. True: the row was stored and is gone. False: it was not stored; nothing changes.
  bool RemovePermission(const std::string& OwnerName, const std::string& Permission);

  // The name of the field holding the owner's name (UserNameField or GroupNameField).
  virtual const std::string& OwnerField() const = 0;
  std::vector<std::string> KeyFields() const override;

 protected:
  // The binding whose records are the owners (the user or the group binding).
  virtual TvexBindary* OwnerBindary() const = 0;

 private:
  std::string FPermissionField;
  std::string FValidUntilField;
};

// Helpers shared by the bindings' operations.
namespace kalvo::core {
// Opens a binding's dataset for the guard's lifetime when it was closed, and closes it again.
class TOpenGuard {
 public:
  explicit TOpenGuard(TDataSet* DataSet);
  ~TOpenGuard();
  TOpenGuard(const TOpenGuard&) = delete;
  TOpenGuard& operator=(const TOpenGuard&) = delete;

 private:
  TDataSet* FDataSet;
  bool FOpened = false;
};
// Moves to the RecNo-th record (1-based; 0 or less: the first).
void MoveTo(TDataSet* DataSet, int RecNo);
// True when Binding's dataset is unset or a record with these key values exists in it. Moves that
// dataset like Locate.
bool KnownOrUnchecked(TvexBindary* Binding, const std::string& Key);
// Raises the messages of TvexAccessBindary::AddPermission for EndTime on a binding whose end time
// field is UntilField.
void CheckEndTime(const std::string& UntilField, const std::string& EndTime);
// Sets the current record's end time field (null for "") and posts, unless it holds EndTime.
void StoreEndTime(TDataSet* DataSet, const std::string& UntilField, const std::string& EndTime);
// Appends a record with the named fields set to the texts and posts it.
void AppendRecord(TDataSet* DataSet,
                  const std::vector<std::pair<std::string, std::string>>& Values);
}  // namespace kalvo::core
