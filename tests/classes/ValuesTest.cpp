// SPDX-License-Identifier: Apache-2.0
// String lists, collections and dates: the value classes of the class library.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/classes/TestClasses.h"
#include <kalvo/platform/classes/DateTime.h>
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/StringList.h>

namespace {

TEST(StringList, CommaTextQuotesWhatWouldOtherwiseSplitAndReadsItBack) {
  struct Case {
    std::vector<std::string> items;
    std::string comma;
  } cases[] = {
      {{"a", "b", "c"}, "a,b,c"},
      {{"John Smith", "x,y", "say \"hi\""}, "\"John Smith\",\"x,y\",\"say \"\"hi\"\"\""},
      {{"", "z"}, "\"\",z"},
      {{}, ""},
      {{"Grüße"}, "Grüße"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comma);
    TStringList list;
    for (const auto& s : c.items) list.Add(s);
    EXPECT_EQ(list.CommaText(), c.comma);
    TStringList back;
    back.SetCommaText(c.comma);
    EXPECT_EQ(back.Items(), c.items);
  }
  TStringList loose;
  loose.SetCommaText(" a , b ,\"c d\" ");
  EXPECT_EQ(loose.Items(), (std::vector<std::string>{"a", "b", "c d"}));
}

TEST(StringList, SortedListsFindByTheirCaseRule) {
  TStringList list;
  list.SetSorted(true);
  for (const char* s : {"pear", "Apple", "banana", "apple"}) list.Add(s);
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"Apple", "apple", "banana", "pear"}));
  EXPECT_EQ(list.IndexOf("BANANA"), 2);
  EXPECT_EQ(list.IndexOf("cherry"), -1);
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"Apple", "apple", "banana", "pear"}));
  EXPECT_EQ(list.IndexOf("BANANA"), -1);
  EXPECT_EQ(list.IndexOf("apple"), 1);
  EXPECT_EQ(list.Add("Banana"), 1);  // byte order: upper case first
  try {
    list.Insert(0, "x");
    FAIL() << "no exception";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "Operation not allowed on sorted list");
  }

  TStringList unsorted;
  unsorted.Add("b");
  unsorted.Add("B");
  EXPECT_EQ(unsorted.IndexOf("B"), 0);  // without regard to case by default
  unsorted.SetCaseSensitive(true);
  EXPECT_EQ(unsorted.IndexOf("B"), 1);
  try {
    unsorted.Strings(2);
    FAIL() << "no exception";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (2)");
  }
}

TEST(StringList, TextSplitsAtEveryLineBreakKind) {
  TStringList list;
  list.SetText("one\r\ntwo\rthree\nfour");
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(list.Text(), "one\ntwo\nthree\nfour\n");
  list.SetText("a\n\nb\n");
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(list.DelimitedText("|"), "a||b");
  TStringList copy;
  copy.Assign(&list);
  EXPECT_TRUE(copy == list);
  TTestFont font;
  try {
    copy.Assign(&font);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TTestFont to a TStringList");
  }
}

TEST(Collection, ItemsKnowTheirIndexMoveAndLeave) {
  TTestControl owner(nullptr);
  TTestColumns& cols = *owner.Columns();
  EXPECT_EQ(cols.GetOwner(), &owner);
  EXPECT_EQ(cols.ItemClass().Name, "TTestColumn");
  TTestColumn* a = cols.Add();
  a->SetCaption("a");
  TTestColumn* b = cols.Add();
  b->SetCaption("b");
  auto* c = static_cast<TTestColumn*>(cols.Insert(0));
  c->SetCaption("c");
  auto captions = [&] {
    std::string s;
    for (int i = 0; i < cols.Count(); ++i) s += cols.Items(i)->Caption();
    return s;
  };
  EXPECT_EQ(captions(), "cab");
  EXPECT_EQ(b->Index(), 2);
  EXPECT_EQ(b->GetOwner(), &cols);
  b->SetIndex(0);
  EXPECT_EQ(captions(), "bca");
  EXPECT_EQ(c->DisplayName(), "c");
  EXPECT_EQ(cols.Add()->DisplayName(), "TTestColumn");
  cols.Delete(3);
  delete a;  // leaves its collection
  EXPECT_EQ(captions(), "bc");
  try {
    cols.Items(2);
    FAIL() << "no exception";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (2)");
  }

  TTestControl other(nullptr);
  b->SetWidth(7);
  other.Columns()->Assign(&cols);
  ASSERT_EQ(other.Columns()->Count(), 2);
  EXPECT_EQ(other.Columns()->Items(0)->Caption(), "b");
  EXPECT_EQ(other.Columns()->Items(0)->Width(), 7);
  EXPECT_EQ(other.Columns()->Items(1)->Width(), 64);
  cols.Clear();
  EXPECT_EQ(cols.Count(), 0);
}

TEST(DateTime, IsoTextAndDayNumbers) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(2000, 2, 29), 36585.0);
  TDateTime t = EncodeDate(2026, 12, 24) + EncodeTime(13, 5, 9, 500);
  EXPECT_EQ(DateToISO(t), "2026-12-24");
  EXPECT_EQ(TimeToISO(t), "13:05:09");
  EXPECT_EQ(DateTimeToISO(t), "2026-12-24T13:05:09");
  EXPECT_EQ(DateOf(t), EncodeDate(2026, 12, 24));
  int h, m, s, ms;
  DecodeTime(t, h, m, s, ms);
  EXPECT_EQ(ms, 500);
  int y, mo, d;
  DecodeDate(-1.25, y, mo, d);  // before day 0 the fraction still counts from midnight
  EXPECT_EQ(y * 10000 + mo * 100 + d, 18991229);
  EXPECT_EQ(DateTimeToISO(-1.25), "1899-12-29T06:00:00");
  EXPECT_EQ(ISOToDateTime("1899-12-29T06:00:00"), -1.25);
  EXPECT_EQ(ISOToDateTime("1899-12-30T06:00:00"), 0.25);

  struct Case {
    const char* text;
    const char* iso;
  } cases[] = {
      {"2026-12-24", "2026-12-24T00:00:00"},
      {"2026-12-24T13:05:09", "2026-12-24T13:05:09"},
      {"2026-12-24 13:05:09", "2026-12-24T13:05:09"},
      {"1999-01-31T23:59:59.250", "1999-01-31T23:59:59"},
      {"13:05:09", "1899-12-30T13:05:09"},
      // Before day 0 (found by the dataset text fuzz target): the time still counts forwards.
      {"1899-12-29T06:00:00", "1899-12-29T06:00:00"},
      {"0226-12-24T13:05:09", "0226-12-24T13:05:09"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DateTimeToISO(ISOToDateTime(c.text)), c.iso);
  }
  for (const char* bad :
       {"2026-02-30", "2026-13-01", "24:00:00", "2026-12-24X13:05:09", "", "soon"}) {
    SCOPED_TRACE(bad);
    try {
      ISOToDateTime(bad);
      FAIL() << "no exception";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(bad) + "' is not a valid date and time");
    }
  }
  try {
    EncodeDate(2025, 2, 29);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Invalid argument to date encode");
  }
  TDateTime time = Time();
  EXPECT_GE(time, 0.0);
  EXPECT_LT(time, 1.0);
  TDateTime today = Date();
  EXPECT_EQ(today, std::floor(today));
  EXPECT_GT(today, EncodeDate(2020, 1, 1));
}

}  // namespace
