// SPDX-License-Identifier: Apache-2.0
// TDataSet's cursor and edit buffer, TDataSource and TDataLink.
#include <kalvo/platform/db/DataSet.h>

#include <algorithm>

#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/classes/StringList.h>
#include <kalvo/platform/db/internal/DbText.h>

KALVO_PUBLISH(TDataSet) {
  c.Property("Active", &TDataSet::Active, &TDataSet::SetActive);
  c.Property("BeforePost", &TDataSet::BeforePost, &TDataSet::SetBeforePost);
  c.Property("AfterPost", &TDataSet::AfterPost, &TDataSet::SetAfterPost);
  c.Property("BeforeDelete", &TDataSet::BeforeDelete, &TDataSet::SetBeforeDelete);
  c.Property("AfterDelete", &TDataSet::AfterDelete, &TDataSet::SetAfterDelete);
  c.Property("AfterScroll", &TDataSet::AfterScroll, &TDataSet::SetAfterScroll);
  c.Property("OnNewRecord", &TDataSet::OnNewRecord, &TDataSet::SetOnNewRecord);
}

KALVO_PUBLISH(TDataSource) {
  c.Property("DataSet", &TDataSource::DataSet, &TDataSource::SetDataSet);
}

namespace {
// The records of every dataset that holds none.
const std::shared_ptr<const TRecordSnapshot>& NoRecords() {
  static const auto none = std::make_shared<const TRecordSnapshot>();
  return none;
}
}  // namespace

// ---- TDataLink

TDataLink::~TDataLink() { SetDataSource(nullptr); }

void TDataLink::SetDataSource(TDataSource* value) {
  if (value == FDataSource) return;
  if (FDataSource) {
    auto& l = FDataSource->FLinks;
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
  }
  FDataSource = value;
  if (FDataSource) FDataSource->FLinks.push_back(this);
}

TDataSet* TDataLink::DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }

// ---- TDataSource

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource() {
  SetDataSet(nullptr);
  for (TDataLink* l : std::vector<TDataLink*>(FLinks)) l->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* value) {
  if (value == FDataSet) return;
  if (FDataSet) FDataSet->RemoveDataSource(this);
  FDataSet = value;
  if (FDataSet) FDataSet->AddDataSource(this);
  DataSetChanged();
}

TDataSetState TDataSource::State() const { return FDataSet ? FDataSet->State() : dsInactive; }

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
}

void TDataSource::DataSetChanged() {
  for (TDataLink* l : std::vector<TDataLink*>(FLinks)) l->DataSetChanged();
}

void TDataSource::UpdateData() {
  for (TDataLink* l : std::vector<TDataLink*>(FLinks)) l->UpdateData();
}

// ---- TDataSet

TDataSet::TDataSet(TComponent* AOwner) : TComponent(AOwner), FRecords(NoRecords()) {}

TDataSet::~TDataSet() {
  // Derived classes have closed themselves by now; only the base's own state is left.
  FState = dsInactive;
  for (TDataSource* s : std::vector<TDataSource*>(FDataSources)) s->SetDataSet(nullptr);
}

std::string TDataSet::DataSetName() const { return Name().empty() ? ClassName() : Name(); }

void TDataSet::DatabaseError(const std::string& message) const {
  throw EDatabaseError(DataSetName() + ": " + message);
}

void TDataSet::CheckActive() const {
  if (FState == dsInactive) DatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckEditMode() const {
  if (FState != dsInsert && FState != dsEdit) DatabaseError("Dataset not in edit or insert mode");
}

void TDataSet::AddDataSource(TDataSource* source) { FDataSources.push_back(source); }
void TDataSet::RemoveDataSource(TDataSource* source) {
  FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), source),
                     FDataSources.end());
}

void TDataSet::NotifyDataChanged() {
  if (FDataSources.empty()) return;
  for (TDataSource* s : std::vector<TDataSource*>(FDataSources)) s->DataSetChanged();
}

void TDataSet::DoScroll() {
  if (FAfterScroll) FAfterScroll(this);
}

// ---- TRecordSnapshot

TRecordSnapshot::TRecordSnapshot(std::vector<TValue> values, std::size_t stride) : FStride(stride) {
  if (stride == 0) return;
  const std::size_t count = values.size() / stride;
  values.resize(count * stride);
  const TValue* at = AddBlock(std::move(values));
  FRows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) FRows.push_back(at + i * stride);
  FLiveValues = count * stride;
}

const TValue* TRecordSnapshot::AddBlock(std::vector<TValue> values) {
  FHeldValues += values.size();
  auto block = std::make_shared<const TBlock>(std::move(values));
  const TValue* at = block->data();
  FBlocks.push_back(std::move(block));
  return at;
}

void TRecordSnapshot::InsertRow(std::size_t at, std::vector<TValue> values) {
  FStride = values.size();
  FLiveValues += values.size();
  const TValue* row = AddBlock(std::move(values));
  FRows.insert(FRows.begin() + static_cast<std::ptrdiff_t>(at), row);
}

void TRecordSnapshot::ReplaceRow(std::size_t at, std::vector<TValue> values) {
  FStride = values.size();
  FRows[at] = AddBlock(std::move(values));
  Pack();
}

void TRecordSnapshot::EraseRow(std::size_t at) {
  FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(at));
  FLiveValues -= std::min(FLiveValues, FStride);
  Pack();
}

bool TRecordSnapshot::MergeRows(std::size_t stride, std::size_t identity,
                                const std::vector<long long>& changed, std::vector<TValue> rows) {
  if (identity >= stride || (FStride && FStride != stride) || rows.size() % stride) return false;
  const std::size_t added = rows.size() / stride;
  const TValue* fresh = rows.data();
  for (std::size_t i = 0; i < added; ++i) {
    const TValue& v = fresh[i * stride + identity];
    if (!v.IsInteger() || (i && v.Integer() <= fresh[(i - 1) * stride + identity].Integer()))
      return false;
  }
  auto freshId = [&](std::size_t i) { return fresh[i * stride + identity].Integer(); };
  // One pass over the records held, which must be in strictly ascending order of their integer
  // identities too; the merged list is built aside, so that a failure changes nothing.
  std::vector<const TValue*> merged;
  merged.reserve(FRows.size() + added);
  std::size_t c = 0, a = 0;
  long long last = 0;
  for (std::size_t i = 0; i < FRows.size(); ++i) {
    const TValue& v = FRows[i][identity];
    if (!v.IsInteger() || (i && v.Integer() <= last)) return false;
    const long long id = last = v.Integer();
    while (a < added && freshId(a) < id) merged.push_back(fresh + a++ * stride);
    while (c < changed.size() && changed[c] < id) ++c;
    if (c < changed.size() && changed[c] == id) continue;
    merged.push_back(FRows[i]);
  }
  while (a < added) merged.push_back(fresh + a++ * stride);
  FStride = stride;
  // The block takes the values' buffer as it is: the pointers into it stay good.
  if (added) AddBlock(std::move(rows));
  FRows = std::move(merged);
  FLiveValues = FRows.size() * stride;
  Pack();
  return true;
}

void TRecordSnapshot::Pack() {
  // Many edits of a private set would otherwise keep every record they replaced or removed: pack
  // the live records into one block once the dead ones outnumber them (linear, and rare).
  if (FBlocks.size() <= 64 || FHeldValues <= 2 * FLiveValues + 64) return;
  std::vector<TValue> packed;
  packed.reserve(FLiveValues);
  for (const TValue* r : FRows) packed.insert(packed.end(), r, r + FStride);
  *this = TRecordSnapshot(std::move(packed), FStride);
}

// ---- TDataSet's record store

void TDataSet::SetRecords(std::vector<TValue> values) {
  auto own =
      std::make_shared<TRecordSnapshot>(std::move(values), static_cast<std::size_t>(Stride()));
  FWritable = own.get();
  FRecords = std::move(own);
}

void TDataSet::SetRecords(std::shared_ptr<const TRecordSnapshot> records) {
  FRecords = records ? std::move(records) : NoRecords();
  FWritable = nullptr;
}

void TDataSet::ClearRecords() { SetRecords(nullptr); }

std::shared_ptr<const TRecordSnapshot> TDataSet::ShareRecords() {
  FWritable = nullptr;
  return FRecords;
}

TRecordSnapshot& TDataSet::WritableRecords() {
  if (!FWritable) {
    auto own = std::make_shared<TRecordSnapshot>(*FRecords);
    FWritable = own.get();
    FRecords = std::move(own);
  }
  return *FWritable;
}

void TDataSet::SetCurrent(int index) { FCurrent = index; }

void TDataSet::Open() {
  if (Active()) return;
  if (ComponentState().Contains(csLoading)) {
    FStreamedActive = true;
    return;
  }
  InternalOpen();
  ++FContentGeneration;
  FState = dsBrowse;
  FBuffer.clear();
  FAssigned.clear();
  FModified = false;
  int total = RecordTotal();
  FCurrent = total > 0 ? 0 : -1;
  FBof = true;
  FEof = total == 0;
  NotifyDataChanged();
  DoScroll();
}

void TDataSet::Close() {
  if (ComponentState().Contains(csLoading)) FStreamedActive = false;
  if (!Active()) return;
  FState = dsInactive;
  FBuffer.clear();
  FAssigned.clear();
  FModified = false;
  InternalClose();
  ++FContentGeneration;
  FCurrent = -1;
  FBof = FEof = true;
  NotifyDataChanged();
}

void TDataSet::SetActive(bool value) {
  if (value)
    Open();
  else
    Close();
}

void TDataSet::Loaded() {
  inherited::Loaded();
  if (FStreamedActive) {
    FStreamedActive = false;
    Open();
  }
}

TField* TDataSet::Fields(int index) const {
  if (index < 0 || index >= FieldCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FFields[static_cast<std::size_t>(index)].get();
}

TField* TDataSet::FindField(std::string_view fieldName) const {
  for (const auto& f : FFields)
    if (SameText(f->FieldName(), fieldName)) return f.get();
  return nullptr;
}

TField* TDataSet::FieldByName(std::string_view fieldName) const {
  TField* f = FindField(fieldName);
  if (!f) DatabaseError("Field '" + std::string(fieldName) + "' not found");
  return f;
}

void TDataSet::GetFieldNames(TStringList* list) const {
  list->Clear();
  for (const auto& f : FFields) list->Add(f->FieldName());
}

TField* TDataSet::AddFieldObject(std::unique_ptr<TField> field) {
  FFields.push_back(std::move(field));
  return FFields.back().get();
}

void TDataSet::ClearFields() {
  FFields.clear();
  ClearRecords();
}

// Whether record `index` exists, without RecordTotal's division: this runs for every field read
// and every step of a walk.
bool TDataSet::HasRecord(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < FRecords->Count();
}

const TValue& TDataSet::FieldValue(int index) const {
  static const TValue null;
  if (FState == dsInsert || FState == dsEdit) return FBuffer[static_cast<std::size_t>(index)];
  if (FState == dsInactive || !HasRecord(FCurrent)) return null;
  return RecordData(FCurrent)[index];
}

void TDataSet::SetFieldValue(int index, TValue value) {
  CheckEditMode();
  FBuffer[static_cast<std::size_t>(index)] = std::move(value);
  FAssigned[static_cast<std::size_t>(index)] = true;
  FModified = true;
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  if (FState == dsInsert || FState == dsEdit) {
    if (FModified)
      Post();
    else
      Cancel();
  }
}

void TDataSet::RecordsReplaced() {
  int total = RecordTotal();
  FCurrent = total > 0 ? 0 : -1;
  FBof = true;
  FEof = total == 0;
  NotifyDataChanged();
}

void TDataSet::First() {
  CheckBrowseMode();
  if (InternalRefresh()) ++FContentGeneration;
  RecordsReplaced();
  DoScroll();
}

void TDataSet::Refresh() { First(); }

const TValue& TDataSet::StoredValue(int record, int field) const {
  if (!Active() || record < 0 || record >= RecordTotal())
    throw EListError("List index out of bounds (" + std::to_string(record) + ")");
  if (field < 0 || field >= FieldCount())
    throw EListError("List index out of bounds (" + std::to_string(field) + ")");
  return RecordData(record)[field];
}

int TDataSet::CurrentRecordIndex() const {
  if (FState == dsInactive || FState == dsInsert || !HasRecord(FCurrent)) return -1;
  return FCurrent;
}

void TDataSet::Next() {
  CheckBrowseMode();
  if (FEof) return;
  FBof = false;
  if (HasRecord(FCurrent + 1)) {
    ++FCurrent;
    NotifyDataChanged();
    DoScroll();
  } else {
    FEof = true;
  }
}

void TDataSet::Prior() {
  CheckBrowseMode();
  if (FBof) return;
  FEof = false;
  if (FCurrent > 0) {
    --FCurrent;
    NotifyDataChanged();
    DoScroll();
  } else {
    FBof = true;
  }
}

void TDataSet::Last() {
  CheckBrowseMode();
  int total = RecordTotal();
  FCurrent = total - 1;
  FEof = true;
  FBof = total == 0;
  NotifyDataChanged();
  DoScroll();
}

int TDataSet::RecordCount() const { return Active() ? RecordTotal() : 0; }

int TDataSet::RecNo() const {
  if (FState != dsBrowse && FState != dsEdit) return 0;
  return FCurrent >= 0 ? FCurrent + 1 : 0;
}

void TDataSet::StartNewRecord(bool append) {
  CheckBrowseMode();
  int total = RecordTotal();
  FBuffer.assign(static_cast<std::size_t>(Stride()), TValue());
  FAssigned.assign(static_cast<std::size_t>(FieldCount()), false);
  FInsertAt = append || FCurrent < 0 ? total : FCurrent;
  FState = dsInsert;
  FModified = false;
  FBof = false;
  FEof = append;
  if (FOnNewRecord) {
    try {
      FOnNewRecord(this);
    } catch (...) {
      Cancel();
      throw;
    }
  }
  NotifyDataChanged();
}

void TDataSet::Append() { StartNewRecord(true); }
void TDataSet::Insert() { StartNewRecord(false); }

void TDataSet::Edit() {
  CheckActive();
  if (FState == dsEdit || FState == dsInsert) return;
  if (FCurrent < 0 || FCurrent >= RecordTotal())
    DatabaseError("Cannot perform this operation on an empty dataset");
  const TValue* rec = RecordData(FCurrent);
  FBuffer.assign(rec, rec + Stride());
  FAssigned.assign(static_cast<std::size_t>(FieldCount()), false);
  FState = dsEdit;
  FModified = false;
  NotifyDataChanged();
}

void TDataSet::Post() {
  CheckActive();
  CheckEditMode();
  for (TDataSource* s : std::vector<TDataSource*>(FDataSources)) s->UpdateData();
  if (FBeforePost) FBeforePost(this);
  // The write works on a copy so that a refusal leaves the typed values as they were.
  TRecordValues values = FBuffer;
  std::size_t stride = static_cast<std::size_t>(Stride());
  if (FState == dsInsert) {
    InternalPost(values, FAssigned, nullptr);
    WritableRecords().InsertRow(static_cast<std::size_t>(FInsertAt), std::move(values));
    FCurrent = FInsertAt;
  } else {
    TRecordValues original(RecordData(FCurrent), RecordData(FCurrent) + stride);
    InternalPost(values, FAssigned, &original);
    WritableRecords().ReplaceRow(static_cast<std::size_t>(FCurrent), std::move(values));
  }
  ++FContentGeneration;
  RecordsWritten();
  FState = dsBrowse;
  FBuffer.clear();
  FAssigned.clear();
  FModified = false;
  FBof = FEof = false;
  if (FAfterPost) FAfterPost(this);
  NotifyDataChanged();
}

void TDataSet::Cancel() {
  if (FState != dsInsert && FState != dsEdit) return;
  bool inserting = FState == dsInsert;
  FState = dsBrowse;
  FBuffer.clear();
  FAssigned.clear();
  FModified = false;
  if (inserting) {
    int total = RecordTotal();
    if (FCurrent >= total) FCurrent = total - 1;
    FBof = FCurrent <= 0;
    FEof = total == 0;
  }
  NotifyDataChanged();
}

void TDataSet::Delete() {
  CheckActive();
  if (FState == dsInsert) {
    Cancel();
    return;
  }
  if (FState == dsEdit) Cancel();
  int total = RecordTotal();
  if (FCurrent < 0 || FCurrent >= total)
    DatabaseError("Cannot perform this operation on an empty dataset");
  if (FBeforeDelete) FBeforeDelete(this);
  std::size_t stride = static_cast<std::size_t>(Stride());
  TRecordValues record(RecordData(FCurrent), RecordData(FCurrent) + stride);
  InternalDelete(record);
  ++FContentGeneration;
  WritableRecords().EraseRow(static_cast<std::size_t>(FCurrent));
  RecordsWritten();
  --total;
  if (FCurrent >= total) FCurrent = total - 1;
  FBof = FEof = total == 0;
  if (FAfterDelete) FAfterDelete(this);
  NotifyDataChanged();
  DoScroll();
}

static std::vector<std::string> SplitKeyFields(const std::string& keyFields) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= keyFields.size()) {
    std::size_t end = keyFields.find(';', start);
    if (end == std::string::npos) end = keyFields.size();
    std::string name = keyFields.substr(start, end - start);
    auto b = name.find_first_not_of(" \t");
    auto e = name.find_last_not_of(" \t");
    name = b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
    if (!name.empty()) names.push_back(name);
    start = end + 1;
  }
  return names;
}

bool TDataSet::Locate(const std::string& keyFields, const std::vector<TValue>& keyValues,
                      TLocateOptions options) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  for (const auto& n : SplitKeyFields(keyFields)) fields.push_back(FieldByName(n));
  if (fields.size() != keyValues.size() || fields.empty())
    DatabaseError("Locate needs one value per key field (" + std::to_string(fields.size()) +
                  " fields, " + std::to_string(keyValues.size()) + " values)");
  std::vector<TValue> keys;
  keys.reserve(keyValues.size());
  try {
    for (std::size_t i = 0; i < fields.size(); ++i)
      keys.push_back(fields[i]->Convert(keyValues[i]));
  } catch (const EConvertError&) {
    return false;  // a key that can't be stored in its field matches no record
  } catch (const EDatabaseError&) {
    return false;
  }
  bool ci = options.Contains(loCaseInsensitive);
  bool partial = options.Contains(loPartialKey);
  int total = RecordTotal();
  for (int r = 0; r < total; ++r) {
    const TValue* rec = RecordData(r);
    bool match = true;
    for (std::size_t i = 0; i < fields.size() && match; ++i) {
      const TValue& v = rec[fields[i]->Index()];
      const TValue& k = keys[i];
      if (v.IsNull() || k.IsNull())
        match = v.IsNull() && k.IsNull();
      else if (v.IsString() && k.IsString())
        match = kalvo::db::TextMatches(v.String(), k.String(), ci, partial);
      else
        match = v == k;
    }
    if (match) {
      FCurrent = r;
      FBof = FEof = false;
      NotifyDataChanged();
      DoScroll();
      return true;
    }
  }
  return false;
}

bool TDataSet::Locate(const std::string& keyFields, const TValue& keyValue,
                      TLocateOptions options) {
  return Locate(keyFields, std::vector<TValue>{keyValue}, options);
}
