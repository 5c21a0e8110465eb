// SPDX-License-Identifier: Apache-2.0
// The one name rule: what it accepts, trims and refuses, and that every security dataset obeys it
// whatever writes to it.
#include <gtest/gtest.h>

#include "Backends.h"
#include <kalvo/core-contract/NameRule.h>
#include <kalvo/core-contract/Schema.h>

using coretest::TBackend;

namespace {

TEST(NameRule, TrimsAndRefusesWithAPlainMessage) {
  const std::string control =
      "The user name must not contain control characters or invisible "
      "direction marks.";
  const std::string invisible = "The user name must not contain invisible characters.";
  struct Case {
    const char* what;
    std::string raw;
    std::string stored;   // "" when refused
    std::string message;  // when refused
  };
  const Case cases[] = {
      {"plain", "alice", "alice", ""},
      {"leading and trailing blanks", "  alice \t", "alice", ""},
      {"no-break spaces around",
       "\xC2\xA0"
       "alice\xC2\xA0",
       "alice", ""},
      {"inner blank kept", "Alice Example", "Alice Example", ""},
      {"accents kept", "J\xC3\xBCrgen", "J\xC3\xBCrgen", ""},
      {"empty", "", "", "The user name must not be empty."},
      {"only white space", " \t ", "", "The user name must not be empty."},
      {"CR LF inside", "alice\r\nGET /admin 200", "", control},
      {"NUL", std::string("al\0ice", 6), "", control},
      {"DEL",
       "al\x7F"
       "ice",
       "", control},
      {"C1 control", "al\xC2\x85ice", "", control},
      {"right-to-left override U+202E", "alice\xE2\x80\xAEtxt.exe", "", control},
      {"isolate U+2066",
       "\xE2\x81\xA6"
       "alice",
       "", control},
      {"line separator U+2028",
       "ali\xE2\x80\xA8"
       "ce",
       "", control},
      {"invalid UTF-8", "al\xFFice", "", "The user name is not valid text."},
      {"150 characters", std::string(150, 'a'), std::string(150, 'a'), ""},
      {"151 characters", std::string(151, 'a'), "",
       "The user name must be at most 150 characters long."},
      {"200 KiB", std::string(200 * 1024, 'a'), "",
       "The user name must be at most 150 characters long."},
      {"decomposed accent stored composed (NFC)", "cafe\xCC\x81", "caf\xC3\xA9", ""},
      {"zero-width space U+200B", "admin\xE2\x80\x8B", "", invisible},
      {"word joiner U+2060", "ad\xE2\x81\xA0min", "", invisible},
      {"zero-width joiner U+200D", "ad\xE2\x80\x8Dmin", "", invisible},
      {"soft hyphen U+00AD", "ad\xC2\xADmin", "", invisible},
      {"variation selector U+FE0F", "admin\xEF\xB8\x8F", "", invisible},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.stored.empty()) {
      try {
        kalvo::core::CheckedName(c.raw, "user name");
        ADD_FAILURE() << "accepted";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), c.message);
      }
    } else {
      EXPECT_EQ(kalvo::core::CheckedName(c.raw, "user name"), c.stored);
    }
  }
}

class NameGuardTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    B = std::make_unique<TBackend>(GetParam());
    if (!B->Available()) GTEST_SKIP() << "KALVO_PG_DSN is not set";
  }
  // Posts one new record with the field set; the error message, "" when it was stored.
  std::string Insert(TDataSet* ds, const std::string& field, const std::string& value,
                     const std::string& other = "", const std::string& otherValue = "") {
    ds->Append();
    try {
      ds->FieldByName(field)->SetAsString(value);
      if (!other.empty()) ds->FieldByName(other)->SetAsString(otherValue);
      ds->Post();
      return "";
    } catch (const Exception& e) {
      ds->Cancel();
      return e.Message();
    }
  }
  std::unique_ptr<TBackend> B;
};

TEST_P(NameGuardTest, EveryDatasetStoresOnlyNamesThatKeepTheRule) {
  struct Case {
    const char* what;
    TDataSet* (TBackend::*ds)() const;
    const char* field;
    const char* kind;
  };
  const Case cases[] = {
      {"users", &TBackend::Users, "user_name", "user name"},
      {"groups", &TBackend::Groups, "group_name", "group name"},
      {"permissions", &TBackend::Permissions, "permission_name", "permission name"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDataSet* ds = (B.get()->*c.ds)();
    EXPECT_EQ(Insert(ds, c.field, "evil\r\nline"),
              std::string("The ") + c.kind +
                  " must not contain control characters or invisible direction marks.");
    EXPECT_EQ(Insert(ds, c.field, "   "), std::string("The ") + c.kind + " must not be empty.");
    EXPECT_EQ(Insert(ds, c.field, "  spaced  "), "");
    ASSERT_TRUE(ds->Locate(c.field, TValue(std::string("spaced"))));
    EXPECT_EQ(ds->RecordCount(), 1);  // the refused ones left nothing behind
  }
  // A policy is a permission record that names components.
  EXPECT_EQ(Insert(B->Permissions(), "permission_name", "pol\xE2\x80\xAEicy", "item", "btOK"),
            "The policy name must not contain control characters or invisible direction marks.");
}

TEST_P(NameGuardTest, APolicyNameIsJudgedAsAPolicyOnEveryPathAndWithoutTheGuards) {
  const std::string marks =
      "The policy name must not contain control characters or invisible direction marks.";
  // A new policy of a form that governs no component yet is a policy too.
  EXPECT_EQ(
      Insert(B->Permissions(), "permission_name", "pol\xE2\x80\xAEicy", "form_name", "OrderForm"),
      marks);
  TvexPermissionBindary* perms = B->Manager()->PermissionBindary();
  struct TCase {
    std::string Name;
    std::string Message;
  };
  const TCase cases[] = {
      {"pol\xE2\x80\xAEicy", marks},
      {"two\nlines", marks},
      {"   ", "The policy name must not be empty."},
      {std::string(151, 'p'), "The policy name must be at most 150 characters long."},
  };
  // With the dataset's guards and without them (a tool that installed none).
  for (bool guarded : {true, false}) {
    if (!guarded) B->Permissions()->SetBeforePost(nullptr);
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name + (guarded ? " guarded" : " unguarded"));
      try {
        perms->StorePolicy(c.Name, "", "OrderForm", 0);
        ADD_FAILURE() << "stored";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), c.Message);
      }
    }
  }
  perms->StorePolicy("  Ship Orders\xC2\xA0", "", "OrderForm", 0);
  EXPECT_TRUE(perms->Locate("Ship Orders"));
  EXPECT_EQ(B->Permissions()->RecordCount(), 1);
}

TEST_P(NameGuardTest, TheLibrarysAddCallsKeepTheRuleWithoutTheGuards) {
  for (TDataSet* ds : {B->Users(), B->Groups(), B->Permissions()}) ds->SetBeforePost(nullptr);
  TvexSecurityManager* m = B->Manager();
  const std::string bad = "x\xE2\x80\xAEy";
  const struct {
    const char* What;
    std::function<void()> Add;
    TDataSet* DataSet;
  } cases[] = {
      {"user name", [&] { kalvo::core::AddUser(m, bad, "", "password-long-enough"); }, B->Users()},
      {"group name", [&] { kalvo::core::AddGroupRecord(m, bad, ""); }, B->Groups()},
      {"permission name", [&] { kalvo::core::AddPermissionRecord(m, bad); }, B->Permissions()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    try {
      c.Add();
      ADD_FAILURE() << "stored";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(),
                std::string("The ") + c.What +
                    " must not contain control characters or invisible direction marks.");
    }
    c.DataSet->Open();
    EXPECT_EQ(c.DataSet->RecordCount(), 0);
  }
}

TEST_P(NameGuardTest, DescriptionsAreBounded) {
  EXPECT_EQ(Insert(B->Users(), "user_name", "dave", "full_name", std::string(1000, 'd')), "");
  EXPECT_EQ(Insert(B->Users(), "user_name", "erin", "full_name", std::string(1001, 'e')),
            "The full name must be at most 1000 characters long.");
  EXPECT_EQ(Insert(B->Groups(), "group_name", "ops", "description", std::string(1001, 'o')),
            "The group description must be at most 1000 characters long.");
}

TEST_P(NameGuardTest, ANameThatLooksLikeAStoredOneIsRefused) {
  ASSERT_EQ(Insert(B->Users(), "user_name", "admin"), "");
  ASSERT_EQ(Insert(B->Users(), "user_name", "caf\xC3\xA9"), "");
  struct Case {
    const char* what;
    std::string name;
    std::string message;
  };
  const Case cases[] = {
      {"Cyrillic a",
       "\xD0\xB0"
       "dmin",
       "The user name \"\xD0\xB0"
       "dmin\" looks like \"admin\", which already exists; please "
       "choose another."},
      {"rn for m", "adrnin",
       "The user name \"adrnin\" looks like \"admin\", which already exists; please choose "
       "another."},
      {"unlike any stored name", "a1ice", ""},
      {"unlike anything", "bob", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Insert(B->Users(), "user_name", c.name), c.message);
  }
  // The decomposed "café" is the stored one itself once composed: the store's uniqueness refuses
  // it.
  EXPECT_NE(Insert(B->Users(), "user_name", "cafe\xCC\x81"), "");
  // Groups and permissions obey the same rule; a record keeps its own name when edited.
  ASSERT_EQ(Insert(B->Groups(), "group_name", "Sales"), "");
  EXPECT_EQ(Insert(B->Groups(), "group_name", "Sa1es"),
            "The group name \"Sa1es\" looks like \"Sales\", which already exists; please choose "
            "another.");
  EXPECT_EQ(Insert(B->Permissions(), "permission_name", "Read"), "");
  EXPECT_EQ(Insert(B->Permissions(), "permission_name",
                   "R\xD0\xB5"
                   "ad"),
            "The permission name \"R\xD0\xB5"
            "ad\" looks like \"Read\", which already exists; "
            "please choose another.");
  TDataSet* users = B->Users();
  ASSERT_TRUE(users->Locate("user_name", TValue(std::string("admin"))));
  users->Edit();
  users->FieldByName("full_name")->SetAsString("Administrator");
  EXPECT_NO_THROW(users->Post());
}

INSTANTIATE_TEST_SUITE_P(Backends, NameGuardTest,
                         ::testing::Values("memory", "sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
