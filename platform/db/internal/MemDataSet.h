// SPDX-License-Identifier: Apache-2.0
// TMemDataSet: a dataset whose fields are defined in code and whose records live in memory, for
// tests and examples.
//
// Contracts: fields are added while the dataset is closed and stay until ClearFields; the records
// survive Close and Open (they belong to the dataset, not to its open state). With key fields set,
// a Post that would make two records share the same key values raises EDatabaseError
// "<DataSetName>: Key violation (<key fields>)" and changes nothing, as a unique index would.
#pragma once

#include <string>

#include <kalvo/platform/db/DataSet.h>

class TMemDataSet : public TDataSet {
  KALVO_CLASS(TMemDataSet, TDataSet)

  explicit TMemDataSet(TComponent* AOwner);

  // EDatabaseError "<DataSetName>: Cannot perform this operation on an open dataset" when open;
  // "<DataSetName>: Duplicate field name '<name>'" for a name already defined (without regard to
  // case). Returns the new field.
  TField* AddField(const std::string& fieldName, TFieldType dataType);
  void ClearFields();  // when closed; also removes the records
  // Key fields separated by semicolons ("UserName;GroupName"); empty: no key. Checked at Post.
  void SetKeyFields(const std::string& keyFields) { FKeyFields = keyFields; }
  const std::string& KeyFields() const { return FKeyFields; }
  // Removes every record; the dataset stays open (or closed) as it was.
  void EmptyDataSet();

 protected:
  void InternalOpen() override;
  void InternalPost(TRecordValues& values, const std::vector<bool>& assigned,
                    const TRecordValues* original) override;
  void InternalDelete(const TRecordValues& record) override;

 private:
  std::string FKeyFields;
};
