// SPDX-License-Identifier: Apache-2.0
// The dataset layer's common ground: field values, fields, the record-navigating TDataSet and the
// TDataSource that connects datasets to their users (data-aware controls, the security core).
//
// Contracts shared by every dataset (TMemDataSet, TSQLTable):
// - A dataset is used by one thread at a time.
// - Failures raise EDatabaseError (state, field names, database refusals) or EConvertError (a value
//   that does not convert to a field's type); messages are exact and documented below. Messages
//   that name the dataset start with "<DataSetName()>: ".
// - A failing Post or Delete changes nothing: the dataset stays in its state (insert, edit or
//   browse) with the values that were typed, so that the caller may correct and post again or
//   Cancel.
// - Fields belong to the dataset. A TSQLTable creates its fields when it opens and destroys them
//   when it closes; a TMemDataSet keeps the fields defined with AddField.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <kalvo/platform/classes/Component.h>
#include <kalvo/platform/classes/DateTime.h>
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/Rtti.h>

class TStringList;
class TDataSet;
class TDataSource;

enum TFieldType {
  ftUnknown,
  ftString,
  ftWideString,
  ftSmallint,
  ftInteger,
  ftLargeint,
  ftBoolean,
  ftFloat,
  ftDate,
  ftTime,
  ftDateTime,
  ftMemo,
};
KALVO_ENUM(TFieldType, "ftUnknown", "ftString", "ftWideString", "ftSmallint", "ftInteger",
           "ftLargeint", "ftBoolean", "ftFloat", "ftDate", "ftTime", "ftDateTime", "ftMemo");

enum TDataSetState { dsInactive, dsBrowse, dsInsert, dsEdit };
KALVO_ENUM(TDataSetState, "dsInactive", "dsBrowse", "dsInsert", "dsEdit");

enum TLocateOption { loCaseInsensitive, loPartialKey };
KALVO_ENUM(TLocateOption, "loCaseInsensitive", "loPartialKey");
using TLocateOptions = TSet<TLocateOption>;

// A value as the dataset layer carries it: null, a 64-bit integer, a double (TDateTime included),
// a Boolean or UTF-8 text. Any integer type converts to the integer alternative and a C string to
// text, so `TValue v = "bob";` and `TValue v = 3;` do what they look like.
class TValue {
 public:
  using Variant = std::variant<std::monostate, long long, double, bool, std::string>;

  TValue() = default;
  TValue(std::nullptr_t) {}
  TValue(bool v) : FData(v) {}
  template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) TValue(I v)
      : FData(static_cast<long long>(v)) {}
  TValue(double v) : FData(v) {}
  TValue(const char* v) : FData(std::in_place_type<std::string>, v) {}
  TValue(std::string v) : FData(std::move(v)) {}
  TValue(std::string_view v) : FData(std::in_place_type<std::string>, v) {}

  bool IsNull() const { return FData.index() == 0; }
  bool IsInteger() const { return FData.index() == 1; }
  bool IsFloat() const { return FData.index() == 2; }
  bool IsBoolean() const { return FData.index() == 3; }
  bool IsString() const { return FData.index() == 4; }
  // The alternative itself; std::bad_variant_access when it is another one.
  long long Integer() const { return std::get<long long>(FData); }
  double Float() const { return std::get<double>(FData); }
  bool Boolean() const { return std::get<bool>(FData); }
  const std::string& String() const { return std::get<std::string>(FData); }
  const Variant& Data() const { return FData; }

  // Plain text of the value: null "", Boolean "True"/"False", numbers in their shortest exact
  // decimal form, text unchanged.
  std::string ToString() const;

  friend bool operator==(const TValue& a, const TValue& b) = default;

 private:
  Variant FData;
};

// One column of a dataset's current record. Created and owned by its dataset.
//
// Reading: the getters convert the stored value (null reads as "", 0, false or 0.0). Writing: the
// dataset must be in insert or edit state, otherwise EDatabaseError
// "<DataSetName>: Dataset not in edit or insert mode". The setters convert to the field's type:
//   - ftDate keeps only the date of a TDateTime, ftTime only the time of day;
//   - text for a non-text field is parsed (integers in decimal, floats, Booleans
//     "True"/"False"/"T"/"F"/"Yes"/"No"/"Y"/"N"/"1"/"0" without regard to case, dates and times in
//     ISO form); empty text clears a non-text field;
//   - Boolean read from text accepts the same words.
// Conversion failures raise EConvertError with one of these messages:
//   "'<text>' is not a valid <kind> value for field '<FieldName>'"   (bad text)
//   "Field '<FieldName>' cannot be converted to <kind>"              (no conversion between types)
//   "<value> is out of range for field '<FieldName>'"                (ftSmallint, ftInteger)
// where <kind> is one of: integer, float, Boolean, date, time, date and time.
// Text stored into a text field must be valid UTF-8 without NUL bytes, otherwise EDatabaseError
// "Field '<FieldName>': text contains a NUL byte" or "Field '<FieldName>': text is not valid
// UTF-8".
class TField : public TObject {
  KALVO_CLASS(TField, TObject)

  TField(TDataSet* dataSet, std::string fieldName, TFieldType dataType, int index);

  TDataSet* DataSet() const { return FDataSet; }
  const std::string& FieldName() const { return FFieldName; }
  TFieldType DataType() const { return FDataType; }
  int Index() const { return FIndex; }  // position in the dataset's Fields
  // The database fills this column when an inserted record leaves it unassigned (an
  // auto-incrementing key); it is read back after the insert.
  bool AutoGenerated() const { return FAutoGenerated; }
  void SetAutoGenerated(bool value) { FAutoGenerated = value; }
  bool PrimaryKey() const { return FPrimaryKey; }
  void SetPrimaryKey(bool value) { FPrimaryKey = value; }

  bool IsNull() const;
  void Clear();  // sets the value to null
  // The stored value: text for ftString/ftWideString/ftMemo, integer for ftSmallint/ftInteger/
  // ftLargeint, Boolean for ftBoolean, double for ftFloat and the date/time types; or null.
  const TValue& Value() const;
  void SetValue(const TValue& value);  // converts as the typed setters do

  std::string AsString() const;
  void SetAsString(const std::string& value);
  int AsInteger() const;  // "<value> is out of range for field '<FieldName>'" beyond 32 bits
  void SetAsInteger(long long value);
  long long AsLargeInt() const;
  void SetAsLargeInt(long long value) { SetAsInteger(value); }
  double AsFloat() const;
  void SetAsFloat(double value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime value);

  // The value converted for storage in this field, as SetValue stores it; raises as SetValue.
  TValue Convert(const TValue& value) const;

 private:
  TDataSet* FDataSet;
  std::string FFieldName;
  TFieldType FDataType;
  int FIndex;
  bool FAutoGenerated = false;
  bool FPrimaryKey = false;
};

// A yes/no flag kept in a field of any type, read by one rule wherever a flag is read (the sign-in
// check of a user's enabled field, data-aware check boxes): a Boolean true, a non-zero integer, or
// a text that reads as true ("T", "true", "Y", "yes", "1", without regard to case). Null, any
// other text and the other types read as false.
bool FieldFlag(const TField& f);
// The same rule for a value held by a field of type `type`.
bool ValueFlag(const TValue& v, TFieldType type);
// Value written in the spelling of Held, a text that reads as a flag: "T" and "F", "true" and
// "false", "Y" and "N", "yes" and "no", "1" and "0", in Held's letter case ("TRUE" -> "FALSE",
// "Yes" -> "No"). Empty when Held reads as no flag.
std::string FlagTextLike(std::string_view Held, bool Value);

// An observer of a data source, for data-aware controls. Not a component: the control that owns a
// link destroys it; a link and its data source unregister from each other when either goes.
class TDataLink {
 public:
  TDataLink() = default;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;
  virtual ~TDataLink();

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* value);
  TDataSet* DataSet() const;  // the data source's dataset, or nullptr

  // Called by Post (before BeforePost) so that the control writes what the user typed into its
  // field. An exception stops the post.
  virtual void UpdateData() {}
  // The dataset opened, closed, moved, changed state or changed the current record's values.
  virtual void DataSetChanged() {}

 private:
  TDataSource* FDataSource = nullptr;
};

// Connects a dataset to data-aware controls and other users. Keeps a non-owning reference to its
// dataset, cleared when the dataset is destroyed.
class TDataSource : public TComponent {
  KALVO_CLASS(TDataSource, TComponent)

  explicit TDataSource(TComponent* AOwner);
  ~TDataSource() override;

  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* value);
  TDataSetState State() const;  // the dataset's state, dsInactive without one

  const std::vector<TDataLink*>& Links() const { return FLinks; }

  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TDataLink;
  friend class TDataSet;
  void DataSetChanged();
  void UpdateData();
  TDataSet* FDataSet = nullptr;
  std::vector<TDataLink*> FLinks;
};

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;

// The records of a dataset as a value that several datasets can hold at once: each row points
// into a block of values that never changes once made, so that the sessions of a server share one
// read of a table (TSQLTable), and a dataset that edits copies only its list of rows (a pointer
// per record) and keeps the record it wrote in a block of its own. A snapshot that is shared must
// not be changed; a dataset changes only a copy that it alone holds.
class TRecordSnapshot {
 public:
  TRecordSnapshot() = default;
  // One block of `values`, `stride` values per record (a trailing partial record is dropped).
  TRecordSnapshot(std::vector<TValue> values, std::size_t stride);

  std::size_t Count() const { return FRows.size(); }
  const TValue* Row(std::size_t index) const { return FRows[index]; }

  // `values` (one record) before record `at` (Count(): at the end), in place of record `at`, or
  // record `at` removed.
  void InsertRow(std::size_t at, std::vector<TValue> values);
  void ReplaceRow(std::size_t at, std::vector<TValue> values);
  void EraseRow(std::size_t at);
  // Brings the records up to date from a list of changed rows in one pass: every record whose
  // integer at value `identity` is in `changed` (ascending) goes, and `rows` (whole records of
  // `stride` values, ascending by that integer, each one in `changed` too) go in their order.
  // False, having changed nothing, when either list is not in strictly ascending order of that
  // integer (a record inserted before another, a value that is no integer): then read again.
  bool MergeRows(std::size_t stride, std::size_t identity, const std::vector<long long>& changed,
                 std::vector<TValue> rows);

 private:
  using TBlock = std::vector<TValue>;
  const TValue* AddBlock(std::vector<TValue> values);
  void Pack();
  std::vector<std::shared_ptr<const TBlock>> FBlocks;
  std::vector<const TValue*> FRows;
  std::size_t FLiveValues = 0;  // values the rows reach, to tell when the blocks need packing
  std::size_t FHeldValues = 0;  // values the blocks hold
  std::size_t FStride = 0;
};

// A set of records with a current record, navigated and edited one record at a time.
//
// Published: Active (Boolean; a form file's Active = True opens the dataset after loading) and the
// events BeforePost, AfterPost, BeforeDelete, AfterDelete, AfterScroll, OnNewRecord.
//
// Navigation, with Bof and Eof as flags: First moves to the first record (Bof true, Eof true when
// empty); Next on the last record only sets Eof; Prior on the first only sets Bof. Navigating,
// Locate, Append, Insert and Edit while in insert or edit state first post a modified record (or
// cancel an unmodified one). Operations other than Open/Close/Active/State on a closed dataset
// raise EDatabaseError "<DataSetName>: Cannot perform this operation on a closed dataset".
//
// Editing: Append/Insert start a new record of null fields (OnNewRecord may fill them); Edit puts
// the current record into edit state (EDatabaseError "<DataSetName>: Cannot perform this operation
// on an empty dataset" when there is none; Edit in insert or edit state does nothing). Post writes
// the record (EDatabaseError "<DataSetName>: Dataset not in edit or insert mode" in browse state);
// on success the dataset is in browse state on that record. Cancel discards the pending insert or
// edit (nothing in browse state). Delete removes the current record (a pending edit is cancelled
// first, a pending insert is just discarded) and leaves the cursor on the record that followed, or
// on the new last one.
class TDataSet : public TComponent {
  KALVO_CLASS(TDataSet, TComponent)

  explicit TDataSet(TComponent* AOwner);
  ~TDataSet() override;  // closes the dataset; data sources pointing here are cleared

  // The name used in messages: Name() when set, otherwise a derived default (a table's name, the
  // class name).
  virtual std::string DataSetName() const;

  void Open();   // does nothing when open
  void Close();  // discards a pending insert or edit; does nothing when closed
  bool Active() const { return FState != dsInactive; }
  void SetActive(bool value);
  TDataSetState State() const { return FState; }
  // Whether a field was assigned since Append/Insert/Edit.
  bool Modified() const { return FModified; }

  // Fields, in column order.
  int FieldCount() const { return static_cast<int>(FFields.size()); }
  TField* Fields(int index) const;  // EListError "List index out of bounds (<i>)"
  TField* FindField(std::string_view fieldName) const;  // without regard to case; nullptr if none
  // EDatabaseError "<DataSetName>: Field '<fieldName>' not found".
  TField* FieldByName(std::string_view fieldName) const;
  // Clears list, then adds every field's name. A closed dataset whose fields come from a table
  // (TSQLTable) describes the table instead, so that a design host can list them unopened.
  virtual void GetFieldNames(TStringList* list) const;

  void First();  // a TSQLTable re-reads its table here, so that others' commits show
  void Next();
  void Prior();
  void Last();
  bool Eof() const { return FEof; }
  bool Bof() const { return FBof; }
  int RecordCount() const;  // 0 when closed; a pending insert is not counted
  int RecNo() const;        // 1-based position of the current record, 0 when none
  bool IsEmpty() const { return RecordCount() == 0 && FState != dsInsert; }
  // Re-reads the records (TSQLTable) and moves to the first record.
  void Refresh();

  // Change tracking, for callers that keep something computed from the records (the security
  // core's view of a signed-in user) and want to know cheaply whether to compute it again.
  // ContentGeneration rises whenever the records held may have changed: open, close, a post, a
  // delete, and a re-read (First) that found the store changed. StoreChanged tells whether the
  // store holds something the records don't show yet, so that First would re-read: false for a
  // dataset whose records are the store (in memory); a TSQLTable asks its connection, and answers
  // true when the database can't tell (PostgreSQL re-reads on every First).
  unsigned long long ContentGeneration() const { return FContentGeneration; }
  virtual bool StoreChanged() { return false; }

  // Keyed access for callers that need one record of a large store (a sign-in's user) and must
  // not read it all. ReadKeyed fills `out` with the types of `fields` and, per record whose
  // `keyField` equals `key`, their values as the fields would hold them; UpdateKeyed, in one
  // atomic step per record with that key, adds one to `counterField` (a null counts as 0; none
  // when empty) and stores `values` (field name, value), and reports the records changed. Neither
  // reads nor moves the records held. Both answer false, having done nothing, where the dataset
  // has no store to ask (in memory): then locate and edit as usual.
  struct TKeyedRows {
    std::vector<TFieldType> Types;
    std::vector<std::vector<TValue>> Rows;
  };
  virtual bool ReadKeyed(const std::string& keyField, const TValue& key,
                         const std::vector<std::string>& fields, TKeyedRows& out) {
    (void)keyField, (void)key, (void)fields, (void)out;
    return false;
  }
  // A stamp of the store's state for callers of ReadKeyed: the same stamp later means nothing was
  // written in between. Empty where that can't be told (in memory; PostgreSQL).
  virtual std::optional<std::pair<unsigned long long, long long>> StoreStamp() {
    return std::nullopt;
  }
  virtual bool UpdateKeyed(const std::string& keyField, const TValue& key,
                           const std::string& counterField,
                           const std::vector<std::pair<std::string, TValue>>& values,
                           long long& changed) {
    (void)keyField, (void)key, (void)counterField, (void)values, (void)changed;
    return false;
  }

  // A read-only look at the records held, for checks that run inside BeforePost or BeforeDelete
  // and so must neither move the cursor nor re-read: StoredValue is field `field`'s value in
  // record `record` (0-based, up to RecordCount(); the stored value, not a pending edit's), and
  // CurrentRecordIndex the current record's index (-1 when there is none or during an insert).
  // EListError "List index out of bounds (<i>)" outside the records or fields.
  const TValue& StoredValue(int record, int field) const;
  int CurrentRecordIndex() const;

  void Append();
  void Insert();  // the new record goes before the current one
  void Edit();
  void Post();
  void Cancel();
  void Delete();

  // Moves to the first record whose key fields ("Name" or "UserName;GroupName", separated by
  // semicolons) equal keyValues, in order. Each key value is converted to its field's type first
  // (a value that does not convert matches nothing); a null value matches a null field.
  // loCaseInsensitive compares text without regard to ASCII case; loPartialKey lets a text key
  // match the start of the field's text. Answers true and moves (AfterScroll) when found; answers
  // false and changes nothing otherwise. EDatabaseError for an unknown field name, or
  // "<DataSetName>: Locate needs one value per key field (<n> fields, <m> values)".
  bool Locate(const std::string& keyFields, const std::vector<TValue>& keyValues,
              TLocateOptions options = {});
  bool Locate(const std::string& keyFields, const TValue& keyValue, TLocateOptions options = {});

  TDataSetNotifyEvent BeforePost() const { return FBeforePost; }
  void SetBeforePost(TDataSetNotifyEvent v) { FBeforePost = std::move(v); }
  TDataSetNotifyEvent AfterPost() const { return FAfterPost; }
  void SetAfterPost(TDataSetNotifyEvent v) { FAfterPost = std::move(v); }
  TDataSetNotifyEvent BeforeDelete() const { return FBeforeDelete; }
  void SetBeforeDelete(TDataSetNotifyEvent v) { FBeforeDelete = std::move(v); }
  TDataSetNotifyEvent AfterDelete() const { return FAfterDelete; }
  void SetAfterDelete(TDataSetNotifyEvent v) { FAfterDelete = std::move(v); }
  TDataSetNotifyEvent AfterScroll() const { return FAfterScroll; }
  void SetAfterScroll(TDataSetNotifyEvent v) { FAfterScroll = std::move(v); }
  TDataSetNotifyEvent OnNewRecord() const { return FOnNewRecord; }
  void SetOnNewRecord(TDataSetNotifyEvent v) { FOnNewRecord = std::move(v); }

  // A check that must be one step with the write it judges (the security core's rules), run by
  // a dataset whose store writes in transactions (WritesInTransaction): inside the write's
  // transaction, once before the statement that writes the record (After false) and once after
  // it (After true), where a throw undoes the write (inside the caller's explicit transaction,
  // back to a savepoint taken before the first call) and stops the Post or Delete as a refusal
  // of the store would. A dataset without transactions (in memory) never calls it: its callers
  // judge in BeforePost and BeforeDelete, which run just before the write on the same thread.
  using TWriteCheck = std::function<void(TDataSet* DataSet, bool After)>;
  const TWriteCheck& OnWriteCheck() const { return FOnWriteCheck; }
  void SetOnWriteCheck(TWriteCheck v) { FOnWriteCheck = std::move(v); }
  virtual bool WritesInTransaction() const { return false; }

  void Loaded() override;

 protected:
  // The record store the base navigates. A record is Stride() values: one per field, then
  // HiddenCount() values that only the derived class reads (a row id, a row version).
  using TRecordValues = std::vector<TValue>;

  // Derived classes: define fields (AddFieldObject) and fill the records. May throw; the dataset
  // then stays closed.
  virtual void InternalOpen() = 0;
  // Drop what InternalOpen built that must not outlive the open state.
  virtual void InternalClose() {}
  // Re-read the records before moving to the first record; return false when nothing was re-read.
  virtual bool InternalRefresh() { return false; }
  // Write a record. `values` holds Stride() values (for an insert, the hidden ones are null),
  // `assigned` tells which fields were set since Append/Insert/Edit, `original` the stored record
  // of an edit (nullptr for an insert). On success update `values` to what is now stored (keys
  // the database generated, new row versions). Throw to refuse; nothing may then be written.
  virtual void InternalPost(TRecordValues& values, const std::vector<bool>& assigned,
                            const TRecordValues* original) = 0;
  // Remove a stored record; throw to refuse.
  virtual void InternalDelete(const TRecordValues& record) = 0;

  // Field definition (InternalOpen or, for in-memory datasets, while closed). Takes ownership.
  TField* AddFieldObject(std::unique_ptr<TField> field);
  void ClearFields();
  void SetHiddenCount(int count) { FHiddenCount = count; }
  int HiddenCount() const { return FHiddenCount; }
  int Stride() const { return FieldCount() + FHiddenCount; }

  // The records: RecordTotal() of them, each Stride() values from RecordData(i). The base
  // changes them on Post and Delete, in a copy of its own when they are shared (ShareRecords).
  int RecordTotal() const { return static_cast<int>(FRecords->Count()); }
  const TValue* RecordData(int index) const {
    return FRecords->Row(static_cast<std::size_t>(index));
  }
  // Replaces the records: by `values`, Stride() per record, held by this dataset alone; or by a
  // snapshot that others may hold too, which this dataset will not change (it copies first).
  void SetRecords(std::vector<TValue> values);
  void SetRecords(std::shared_ptr<const TRecordSnapshot> records);
  void ClearRecords();
  // The records as they stand, for others to hold; from now on this dataset copies before it
  // changes them.
  std::shared_ptr<const TRecordSnapshot> ShareRecords();
  // A copy of the records as they stand for the derived class to change and then hold in their
  // place (SetRecords); it shares the values with the original, and copies only the list of rows.
  std::shared_ptr<TRecordSnapshot> CopyRecords() const {
    return std::make_shared<TRecordSnapshot>(*FRecords);
  }
  // Called once a Post or Delete has changed the records (before AfterPost or AfterDelete).
  virtual void RecordsWritten() {}
  int CurrentIndex() const { return FCurrent; }

  // After the derived class replaced Records() wholesale: cursor to the first record.
  void RecordsReplaced();

  void CheckActive() const;
  // "<DataSetName>: <message>" as EDatabaseError.
  [[noreturn]] void DatabaseError(const std::string& message) const;
  void NotifyDataChanged();

 private:
  friend class TField;
  friend class TDataSource;
  bool HasRecord(int index) const;
  const TValue& FieldValue(int index) const;
  void SetFieldValue(int index, TValue value);
  void CheckBrowseMode();
  void CheckEditMode() const;
  void StartNewRecord(bool append);
  void SetCurrent(int index);
  void DoScroll();
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);

  std::vector<std::unique_ptr<TField>> FFields;
  int FHiddenCount = 0;
  TRecordSnapshot& WritableRecords();
  std::shared_ptr<const TRecordSnapshot> FRecords;
  TRecordSnapshot* FWritable = nullptr;  // FRecords, while this dataset alone holds it
  TRecordValues FBuffer;                 // the pending insert or edit
  std::vector<bool> FAssigned;
  int FCurrent = -1;
  int FInsertAt = -1;
  bool FBof = true;
  bool FEof = true;
  bool FModified = false;
  bool FStreamedActive = false;
  TDataSetState FState = dsInactive;
  std::vector<TDataSource*> FDataSources;
  unsigned long long FContentGeneration = 0;
  TDataSetNotifyEvent FBeforePost, FAfterPost, FBeforeDelete, FAfterDelete, FAfterScroll,
      FOnNewRecord;
  TWriteCheck FOnWriteCheck;
};
