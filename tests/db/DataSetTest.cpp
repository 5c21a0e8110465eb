// SPDX-License-Identifier: Apache-2.0
// The dataset suite, one source for every backend: navigation, editing, fields and their
// conversions, Locate, events, data sources, and the bad input every backend must survive.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "tests/db/TestBackends.h"
#include <kalvo/platform/classes/Rtti.h>
#include <kalvo/platform/classes/StringList.h>

using namespace dbtest;

namespace {

class DataSetSuite : public PeopleSuite {
 protected:
  void SetUp() override {
    PeopleSuite::SetUp();
    if (IsSkipped()) return;
    ds = db->People(root.get());
  }
  // A second view of the same data: a new connection on SQL backends, the same dataset in memory.
  TDataSet* Reopened() {
    if (!db->Sql()) {
      ds->Close();
      ds->Open();
      return ds;
    }
    TDataSet* other = db->People(root.get());
    other->Open();
    return other;
  }
  TDataSet* ds = nullptr;
};

TEST_P(DataSetSuite, OpenTwiceKeepsStateAndClosedDatasetRefusesNavigation) {
  EXPECT_EQ(ds->State(), dsInactive);
  EXPECT_EQ(ErrorOf([&] { ds->First(); }),
            "People: Cannot perform this operation on a closed dataset");
  EXPECT_EQ(ErrorOf([&] { ds->Append(); }),
            "People: Cannot perform this operation on a closed dataset");
  ds->Open();
  AddPerson(ds, "ann", 30);
  ds->Open();  // already open: nothing happens, the record stays current
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->FieldByName("name")->AsString(), "ann");
  ds->SetActive(false);
  EXPECT_FALSE(ds->Active());
  EXPECT_EQ(ds->RecordCount(), 0);
}

TEST_P(DataSetSuite, WalksRecordsInInsertionOrderWithBofAndEof) {
  ds->Open();
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  EXPECT_TRUE(ds->IsEmpty());
  for (const char* n : {"carl", "ann", "bea"}) AddPerson(ds, n, 1);
  TDataSet* view = Reopened();
  std::vector<std::string> names;
  view->First();
  EXPECT_TRUE(view->Bof());
  while (!view->Eof()) {
    names.push_back(view->FieldByName("name")->AsString());
    view->Next();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"carl", "ann", "bea"}));
  EXPECT_EQ(view->RecordCount(), 3);
  EXPECT_EQ(view->FieldByName("name")->AsString(), "bea");  // Eof stays on the last record
  view->Prior();
  EXPECT_EQ(view->FieldByName("name")->AsString(), "ann");
  EXPECT_FALSE(view->Eof());
  view->Last();
  EXPECT_TRUE(view->Eof());
  EXPECT_EQ(view->RecNo(), 3);
  view->First();
  view->Prior();
  EXPECT_TRUE(view->Bof());
  EXPECT_EQ(view->RecNo(), 1);
}

TEST_P(DataSetSuite, FieldNamesAndLookupWithoutRegardToCase) {
  ds->Open();
  TStringList names;
  ds->GetFieldNames(&names);
  EXPECT_EQ(names.CommaText(), "id,name,age,active,born,wake,seen,score,note");
  EXPECT_EQ(ds->FindField("NAME"), ds->Fields(1));
  EXPECT_EQ(ds->FindField("nope"), nullptr);
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName("nope"); }), "People: Field 'nope' not found");
  EXPECT_EQ(ErrorOf([&] { ds->Fields(9); }), "List index out of bounds (9)");
}

TEST_P(DataSetSuite, WritingOutsideEditOrInsertIsRefused) {
  ds->Open();
  AddPerson(ds, "ann", 30);
  EXPECT_EQ(ErrorOf([&] { ds->Post(); }), "People: Dataset not in edit or insert mode");
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName("name")->SetAsString("x"); }),
            "People: Dataset not in edit or insert mode");
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName("age")->Clear(); }),
            "People: Dataset not in edit or insert mode");
  EXPECT_EQ(ds->FieldByName("name")->AsString(), "ann");
}

TEST_P(DataSetSuite, EditPostCancelAndDelete) {
  ds->Open();
  EXPECT_EQ(ErrorOf([&] { ds->Edit(); }),
            "People: Cannot perform this operation on an empty dataset");
  AddPerson(ds, "ann", 30);
  AddPerson(ds, "bob", 40);
  ds->First();
  ds->Edit();
  EXPECT_EQ(ds->State(), dsEdit);
  ds->FieldByName("age")->SetAsInteger(31);
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("age")->AsInteger(), 30);
  ds->Edit();
  ds->FieldByName("age")->SetAsInteger(32);
  ds->Post();
  ds->Append();
  ds->FieldByName("name")->SetAsString("zed");
  ds->Cancel();  // an appended record is discarded
  EXPECT_EQ(ds->RecordCount(), 2);
  TDataSet* view = Reopened();
  ASSERT_TRUE(view->Locate("name", "ann"));
  EXPECT_EQ(view->FieldByName("age")->AsInteger(), 32);
  view->Edit();  // delete in edit state deletes the stored record
  view->Delete();
  EXPECT_EQ(view->RecordCount(), 1);
  EXPECT_EQ(view->FieldByName("name")->AsString(), "bob");
  view->Delete();
  EXPECT_TRUE(view->Eof());
  EXPECT_TRUE(view->Bof());
  EXPECT_EQ(ErrorOf([&] { view->Delete(); }),
            "People: Cannot perform this operation on an empty dataset");
  EXPECT_EQ(Reopened()->RecordCount(), 0);
}

TEST_P(DataSetSuite, InsertPutsTheRecordBeforeTheCurrentOne) {
  ds->Open();
  AddPerson(ds, "ann", 1);
  AddPerson(ds, "bob", 2);
  ds->First();
  ds->Next();
  ds->Insert();
  ds->FieldByName("name")->SetAsString("abe");
  ds->Post();
  EXPECT_EQ(ds->RecNo(), 2);
  ds->Last();
  EXPECT_EQ(ds->FieldByName("name")->AsString(), "bob");
  ds->Prior();
  EXPECT_EQ(ds->FieldByName("name")->AsString(), "abe");
}

// Text that must arrive exactly as typed, whatever it holds.
TEST_P(DataSetSuite, HostileTextIsStoredAndFoundExactly) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"quotes", "O'Brien \"the\" ''quoted''"}, {"semicolon", "x'; DROP TABLE people; --"},
      {"like wildcards", "100% of _all_"},      {"backslashes", "C:\\dir\\n\\'"},
      {"markup", "<script>alert(1)</script>"},  {"question mark", "what? $1 ?1"},
      {"unicode", "Zoë 日本 🙂"},          {"one megabyte", std::string(1 << 20, 'm') + "end"},
  };
  ds->Open();
  int n = 0;
  for (const auto& [label, text] : cases) {
    SCOPED_TRACE(label);
    ds->Append();
    ds->FieldByName("name")->SetAsString("p" + std::to_string(++n));
    ds->FieldByName("note")->SetAsString(text);
    ds->Post();
  }
  TDataSet* view = Reopened();
  EXPECT_EQ(view->RecordCount(), static_cast<int>(cases.size()));
  for (const auto& [label, text] : cases) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(view->Locate("note", text));
    EXPECT_EQ(view->FieldByName("note")->AsString(), text);
  }
  // Wildcards are plain characters to Locate.
  EXPECT_FALSE(view->Locate("note", "100%"));
  ASSERT_TRUE(view->Locate("note", "100%", {loPartialKey}));
  EXPECT_EQ(view->FieldByName("note")->AsString(), "100% of _all_");
  EXPECT_FALSE(view->Locate("note", "%", {loPartialKey}));
  EXPECT_FALSE(view->Locate("note", "_", {loPartialKey}));
}

TEST_P(DataSetSuite, NulByteAndInvalidUtf8AreRefusedClearly) {
  ds->Open();
  ds->Append();
  ds->FieldByName("name")->SetAsString("ann");
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName("note")->SetAsString(std::string("a\0b", 3)); }),
            "Field 'note': text contains a NUL byte");
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName("note")->SetAsString("bad \xC3\x28 text"); }),
            "Field 'note': text is not valid UTF-8");
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName("note")->SetAsString("\xED\xA0\x80"); }),
            "Field 'note': text is not valid UTF-8");
  EXPECT_EQ(ds->State(), dsInsert);
  EXPECT_TRUE(ds->FieldByName("note")->IsNull());
  ds->Post();  // the typed name is kept
  EXPECT_EQ(Reopened()->RecordCount(), 1);
}

TEST_P(DataSetSuite, ADuplicateKeyRaisesItsOwnClassThatPagesCanExplain) {
  ds->Open();
  AddPerson(ds, "ann", 30);
  ds->Append();
  ds->FieldByName("name")->SetAsString("ann");
  EXPECT_THROW(ds->Post(), EDbKeyViolation);
  ds->Cancel();
}

TEST_P(DataSetSuite, FailedPostKeepsTheTypedRecordForCorrection) {
  ds->Open();
  AddPerson(ds, "ann", 30);
  ds->Append();
  ds->FieldByName("name")->SetAsString("ann");
  ds->FieldByName("age")->SetAsInteger(44);
  std::string msg = ErrorOf([&] { ds->Post(); });
  if (db->Kind() == "memory")
    EXPECT_EQ(msg, "People: Key violation (name)");
  else if (db->Kind() == "sqlite")
    EXPECT_EQ(msg, "People: UNIQUE constraint failed: people.name");
  else
    EXPECT_EQ(msg,
              "People: duplicate key value violates unique constraint \"people_name_key\" "
              "(Key (name)=(ann) already exists.)");
  EXPECT_EQ(ds->State(), dsInsert);
  EXPECT_EQ(ds->FieldByName("age")->AsInteger(), 44);
  ds->FieldByName("name")->SetAsString("anna");
  ds->Post();
  EXPECT_EQ(ds->State(), dsBrowse);
  TDataSet* view = Reopened();
  EXPECT_EQ(view->RecordCount(), 2);
  ASSERT_TRUE(view->Locate("name", "anna"));
  EXPECT_EQ(view->FieldByName("age")->AsInteger(), 44);
}

TEST_P(DataSetSuite, LocateWithOneAndSeveralKeysAndOptions) {
  ds->Open();
  AddPerson(ds, "Ann", 30);
  AddPerson(ds, "Annabel", 30);
  AddPerson(ds, "bob", 40);
  AddPerson(ds, "Bobby", 30);
  struct Case {
    const char* label;
    std::string fields;
    std::vector<TValue> values;
    TLocateOptions options;
    const char* found;  // nullptr: not found
  };
  const std::vector<Case> cases = {
      {"exact", "name", {"bob"}, {}, "bob"},
      {"case differs", "name", {"BOB"}, {}, nullptr},
      {"case-insensitive", "name", {"BOB"}, {loCaseInsensitive}, "bob"},
      {"partial", "name", {"Anna"}, {loPartialKey}, "Annabel"},
      {"partial needs case", "name", {"anna"}, {loPartialKey}, nullptr},
      {"partial and case-insensitive", "name", {"bo"}, {loPartialKey, loCaseInsensitive}, "bob"},
      {"two keys", "age;name", {30, "Bobby"}, {}, "Bobby"},
      {"two keys, spaces", " name ; age ", {"bob", 30}, {}, nullptr},
      {"integer given as text", "age", {"40"}, {}, "bob"},
      {"text that is no integer", "age", {"forty"}, {}, nullptr},
      {"null matches nothing here", "age", {TValue()}, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ds->Last();
    bool found = ds->Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, c.found != nullptr);
    EXPECT_EQ(ds->FieldByName("name")->AsString(), c.found ? c.found : "Bobby");
  }
  EXPECT_EQ(ErrorOf([&] { ds->Locate("name;age", "bob"); }),
            "People: Locate needs one value per key field (2 fields, 1 values)");
  EXPECT_EQ(ErrorOf([&] {
              ds->Locate("name;nope", {"bob", 1});
            }),
            "People: Field 'nope' not found");
}

TEST_P(DataSetSuite, DateAndTimeFieldsKeepOnlyTheirPart) {
  ds->Open();
  TDateTime moment = EncodeDate(2026, 12, 24) + EncodeTime(13, 5, 9);
  ds->Append();
  ds->FieldByName("name")->SetAsString("ann");
  ds->FieldByName("born")->SetAsDateTime(moment);
  ds->FieldByName("wake")->SetAsDateTime(moment);
  ds->FieldByName("seen")->SetAsDateTime(moment);
  EXPECT_EQ(ds->FieldByName("born")->AsDateTime(), EncodeDate(2026, 12, 24));
  ds->Post();
  TDataSet* view = Reopened();
  ASSERT_TRUE(view->Locate("name", "ann"));
  EXPECT_EQ(view->FieldByName("born")->AsDateTime(), EncodeDate(2026, 12, 24));
  EXPECT_EQ(view->FieldByName("born")->AsString(), "2026-12-24");
  EXPECT_NEAR(view->FieldByName("wake")->AsDateTime(), EncodeTime(13, 5, 9), 1e-9);
  EXPECT_EQ(view->FieldByName("wake")->AsString(), "13:05:09");
  EXPECT_NEAR(view->FieldByName("seen")->AsDateTime(), moment, 1e-9);
  EXPECT_EQ(view->FieldByName("seen")->AsString(), "2026-12-24T13:05:09");
  EXPECT_TRUE(view->Locate("born", EncodeDate(2026, 12, 24) + 0.75));  // only the date counts
}

TEST_P(DataSetSuite, ConversionsAndTheirErrorsNameTheField) {
  ds->Open();
  ds->Append();
  TField* age = ds->FieldByName("age");
  TField* active = ds->FieldByName("active");
  TField* born = ds->FieldByName("born");
  TField* score = ds->FieldByName("score");
  TField* name = ds->FieldByName("name");
  struct Case {
    const char* label;
    std::function<void()> action;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"text into integer", [&] { age->SetAsString("forty"); },
       "'forty' is not a valid integer value for field 'age'"},
      {"fraction into integer", [&] { age->SetAsFloat(1.5); },
       "'1.5' is not a valid integer value for field 'age'"},
      {"too large for integer", [&] { age->SetAsLargeInt(1LL << 40); },
       "1099511627776 is out of range for field 'age'"},
      {"word into Boolean", [&] { active->SetAsString("maybe"); },
       "'maybe' is not a valid Boolean value for field 'active'"},
      {"impossible date", [&] { born->SetAsString("2026-02-30"); },
       "'2026-02-30' is not a valid date value for field 'born'"},
      {"Boolean into date", [&] { born->SetAsBoolean(true); },
       "Field 'born' cannot be converted to date"},
      {"text into float", [&] { score->SetAsString("1,5"); },
       "'1,5' is not a valid float value for field 'score'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      c.action();
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.error);
    }
  }
  name->SetAsString("ann");
  EXPECT_EQ(ErrorOf([&] { name->AsDateTime(); }),
            "'ann' is not a valid date and time value for field 'name'");
  EXPECT_EQ(ErrorOf([&] { name->AsInteger(); }),
            "'ann' is not a valid integer value for field 'name'");
  age->SetAsString("41");
  active->SetAsString("T");
  score->SetAsInteger(2);
  born->SetAsString("2026-12-24");
  EXPECT_EQ(age->AsInteger(), 41);
  EXPECT_TRUE(active->AsBoolean());
  EXPECT_EQ(active->AsString(), "True");
  EXPECT_EQ(score->AsFloat(), 2.0);
  EXPECT_EQ(born->AsDateTime(), EncodeDate(2026, 12, 24));
  age->SetAsString("");  // empty text clears a number
  EXPECT_TRUE(age->IsNull());
  EXPECT_EQ(age->AsInteger(), 0);
  EXPECT_EQ(age->AsString(), "");
  ds->Post();
  TDataSet* view = Reopened();
  ASSERT_TRUE(view->Locate("name", "ann"));
  EXPECT_TRUE(view->FieldByName("age")->IsNull());
  EXPECT_TRUE(view->FieldByName("active")->AsBoolean());
  EXPECT_EQ(view->FieldByName("score")->AsFloat(), 2.0);
}

TEST_P(DataSetSuite, FieldTypesOfThePeopleTable) {
  ds->Open();
  const std::vector<std::pair<const char*, TFieldType>> expected = {
      {"id", ftInteger},     {"name", ftString}, {"age", ftInteger},
      {"active", ftBoolean}, {"born", ftDate},   {"wake", ftTime},
      {"seen", ftDateTime},  {"score", ftFloat}, {"note", ftString}};
  for (const auto& [name, type] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(EnumToText(ds->FieldByName(name)->DataType()), EnumToText(type));
  }
}

TEST_P(DataSetSuite, EventsRunInOrderAndBeforePostCanRefuse) {
  std::vector<std::string> log;
  ds->SetBeforePost([&](TDataSet* d) {
    log.push_back("BeforePost " + d->FieldByName("name")->AsString());
    if (d->FieldByName("name")->AsString().empty()) throw EDatabaseError("name required");
  });
  ds->SetAfterPost([&](TDataSet*) { log.push_back("AfterPost"); });
  ds->SetBeforeDelete(
      [&](TDataSet* d) { log.push_back("BeforeDelete " + d->FieldByName("name")->AsString()); });
  ds->SetOnNewRecord([&](TDataSet* d) { d->FieldByName("age")->SetAsInteger(18); });
  ds->Open();
  ds->SetAfterScroll([&](TDataSet*) { log.push_back("AfterScroll"); });
  ds->Append();
  EXPECT_EQ(ds->FieldByName("age")->AsInteger(), 18);
  EXPECT_EQ(ErrorOf([&] { ds->Post(); }), "name required");
  EXPECT_EQ(ds->State(), dsInsert);
  ds->FieldByName("name")->SetAsString("ann");
  ds->Post();
  ds->First();
  ds->Delete();
  EXPECT_EQ(log, (std::vector<std::string>{"BeforePost ", "BeforePost ann", "AfterPost",
                                           "AfterScroll", "BeforeDelete ann", "AfterScroll"}));
}

// A control that writes what the user typed when the record is posted.
class TTypedLink : public TDataLink {
 public:
  std::string Typed;
  int Changes = 0;
  void UpdateData() override { DataSet()->FieldByName("name")->SetAsString(Typed); }
  void DataSetChanged() override { ++Changes; }
};

TEST_P(DataSetSuite, DataSourceLinksAndPublishedProperties) {
  auto* source = new TDataSource(root.get());
  SetObjectProp(source, "DataSet", ds);
  EXPECT_EQ(source->DataSet(), ds);
  EXPECT_EQ(source->State(), dsInactive);
  SetPropValue(ds, "Active", "True");
  EXPECT_EQ(source->State(), dsBrowse);
  EXPECT_EQ(GetPropValue(ds, "Active"), "True");
  TTypedLink link;
  link.SetDataSource(source);
  ds->Append();
  link.Typed = "typed by the user";
  ds->Post();
  EXPECT_EQ(ds->FieldByName("name")->AsString(), "typed by the user");
  EXPECT_GT(link.Changes, 0);
  delete ds;  // the data source forgets it
  ds = nullptr;
  EXPECT_EQ(source->DataSet(), nullptr);
  EXPECT_EQ(link.DataSet(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Backends, DataSetSuite, testing::Values("memory", "sqlite", "postgresql"),
                         BackendName);

TEST(MemDataSet, FieldsAreDefinedWhileClosed) {
  TMemDataSet ds(nullptr);
  ds.SetName("Users");
  ds.AddField("UserName", ftString);
  try {
    ds.AddField("username", ftString);
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Users: Duplicate field name 'username'");
  }
  ds.Open();
  try {
    ds.AddField("Other", ftInteger);
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Users: Cannot perform this operation on an open dataset");
  }
  ds.Append();
  ds.FieldByName("username")->SetAsString("ann");
  ds.Post();
  ds.Close();
  ds.Open();  // records belong to the dataset, not to its open state
  EXPECT_EQ(ds.RecordCount(), 1);
  ds.EmptyDataSet();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Eof());
}

// Found by the dataset text fuzz target: a date and time before 1899-12-30 read from text came
// back as another moment, because the time of day was added to a negative day number.
TEST(Field, DateAndTimeTextBeforeDayZeroReadsBack) {
  TMemDataSet ds(nullptr);
  ds.SetName("Moments");
  TField* seen = ds.AddField("seen", ftDateTime);
  ds.Open();
  ds.Append();
  struct Case {
    const char* text;
    const char* iso;
    TDateTime value;
  } cases[] = {
      {"1899-12-29 06:00:00", "1899-12-29T06:00:00", -1.25},
      {"1899-12-30T06:00:00", "1899-12-30T06:00:00", 0.25},
      {"0226-12-24T13:05:09Z", "0226-12-24T13:05:09",
       EncodeDate(226, 12, 24) - EncodeTime(13, 5, 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    seen->SetAsString(c.text);
    EXPECT_EQ(seen->AsString(), c.iso);
    EXPECT_DOUBLE_EQ(seen->AsDateTime(), c.value);
    seen->SetAsString(seen->AsString());
    EXPECT_EQ(seen->AsString(), c.iso);
  }
}

TEST(Field, ValueTextForms) {
  EXPECT_EQ(TValue().ToString(), "");
  EXPECT_EQ(TValue(42).ToString(), "42");
  EXPECT_EQ(TValue(0.1).ToString(), "0.1");
  EXPECT_EQ(TValue(true).ToString(), "True");
  EXPECT_EQ(TValue("bob").ToString(), "bob");
  EXPECT_TRUE(TValue("bob").IsString());  // not a Boolean, as a C string might convert
  EXPECT_TRUE(TValue(7u).IsInteger());
}

}  // namespace

// One rule reads a yes/no flag from a field of any type; the text it writes back keeps the
// spelling the field used.
TEST(FieldFlag, ReadsEveryTypeByOneRuleAndFlipsWithinASpelling) {
  TMemDataSet ds(nullptr);
  ds.SetName("Flags");
  ds.AddField("Text", ftString);
  ds.AddField("Number", ftInteger);
  ds.AddField("Yes", ftBoolean);
  ds.AddField("When", ftDate);
  ds.Open();
  ds.Append();
  struct Case {
    const char* field;
    std::optional<TValue> value;  // nullopt: null
    bool flag;
    const char* flipped;  // FlagTextLike(text, !flag) for a text field
  };
  const Case cases[] = {
      {"Text", TValue("T"), true, "F"},         {"Text", TValue("t"), true, "f"},
      {"Text", TValue("TRUE"), true, "FALSE"},  {"Text", TValue("Yes"), true, "No"},
      {"Text", TValue("1"), true, "0"},         {"Text", TValue("n"), false, "y"},
      {"Text", TValue("False"), false, "True"}, {"Text", TValue("on"), false, ""},
      {"Text", TValue(""), false, ""},          {"Text", std::nullopt, false, ""},
      {"Number", TValue(2LL), true, ""},        {"Number", TValue(0LL), false, ""},
      {"Yes", TValue(true), true, ""},          {"Yes", TValue(false), false, ""},
      {"When", TValue(1.0), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + (c.value ? c.value->ToString() : "null"));
    TField* f = ds.FieldByName(c.field);
    if (c.value)
      f->SetValue(*c.value);
    else
      f->Clear();
    EXPECT_EQ(FieldFlag(*f), c.flag);
    if (std::string(c.field) == "Text") {
      EXPECT_EQ(FlagTextLike(f->IsNull() ? "" : f->AsString(), !c.flag), c.flipped);
    }
  }
}
