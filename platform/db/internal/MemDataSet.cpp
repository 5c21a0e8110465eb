// SPDX-License-Identifier: Apache-2.0
// TMemDataSet: records kept in the base's record store, a key checked like a unique index.
#include <kalvo/platform/db/internal/MemDataSet.h>

#include <kalvo/platform/classes/Publish.h>

KALVO_PUBLISH(TMemDataSet) {}

TMemDataSet::TMemDataSet(TComponent* AOwner) : TDataSet(AOwner) {}

TField* TMemDataSet::AddField(const std::string& fieldName, TFieldType dataType) {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
  if (FindField(fieldName)) DatabaseError("Duplicate field name '" + fieldName + "'");
  // Records laid out for the old field count would no longer line up.
  ClearRecords();
  return AddFieldObject(std::make_unique<TField>(this, fieldName, dataType, FieldCount()));
}

void TMemDataSet::ClearFields() {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
  TDataSet::ClearFields();
}

void TMemDataSet::EmptyDataSet() {
  Cancel();
  ClearRecords();
  if (Active()) RecordsReplaced();
}

void TMemDataSet::InternalOpen() {}

void TMemDataSet::InternalPost(TRecordValues& values, const std::vector<bool>&,
                               const TRecordValues* original) {
  if (FKeyFields.empty()) return;
  std::vector<int> key;
  {
    std::size_t start = 0;
    while (start <= FKeyFields.size()) {
      std::size_t end = FKeyFields.find(';', start);
      if (end == std::string::npos) end = FKeyFields.size();
      std::string n = FKeyFields.substr(start, end - start);
      if (!n.empty()) key.push_back(FieldByName(n)->Index());
      start = end + 1;
    }
  }
  int self = original ? CurrentIndex() : -1;
  for (int r = 0; r < RecordTotal(); ++r) {
    if (r == self) continue;
    const TValue* rec = RecordData(r);
    bool same = true;
    for (int k : key) same = same && rec[k] == values[static_cast<std::size_t>(k)];
    if (same) throw EDbKeyViolation(DataSetName() + ": Key violation (" + FKeyFields + ")");
  }
}

void TMemDataSet::InternalDelete(const TRecordValues&) {}
