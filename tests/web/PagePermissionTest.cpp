// SPDX-License-Identifier: Apache-2.0
// Live authorization in the gate: the per-request hook, pages that require a permission, signing
// a session out, and opening a page through a permission.
#include <gtest/gtest.h>

#include "tests/web/Gallery.h"
#include <kalvo/platform/classes/FormGuard.h>
#include <kalvo/platform/web/TestDriver.h>

using nlohmann::json;

namespace {

class PagePermissionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.SetLogSink([this](const std::string& l) { log.push_back(l); });
    server.SetMainFormFactory([] { return new TGalleryForm(nullptr); });
    driver.Start();
    driver.Run([&] {
      TIWApplication* app = driver.Application();
      app->SetPermissionCheck([this](const std::string& p) {
        ++checks;
        return held.count(p) > 0;
      });
      // The main page, a page that needs "Reports", and one opened from it (which inherits).
      bottom = driver.ActiveForm();
      reports = new TGalleryForm(nullptr);
      reports->SetRequiredPermission("Reports");
      reports->Show();
      auto* second = new TGallerySecondForm(nullptr);
      second->Show();
    });
    driver.Render();
  }
  bool Logged(const std::string& start) const {
    for (const auto& l : log)
      if (l.rfind(start, 0) == 0) return true;
    return false;
  }
  std::size_t StackSize() const { return driver.Application()->FormStack().size(); }

  TIWServerController server;
  TIWTestDriver driver{server};
  std::vector<std::string> log;
  std::set<std::string> held{"Reports"};
  int checks = 0;
  TIWAppForm* bottom = nullptr;
  TIWAppForm* reports = nullptr;
};

TEST_F(PagePermissionTest, APageOpenedFromAPermissionPageInheritsItsPermission) {
  ASSERT_EQ(StackSize(), 3u);
  auto* top = driver.ActiveForm<TGallerySecondForm>();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->RequiredPermissions(), std::vector<std::string>{"Reports"});
  EXPECT_TRUE(top->RequiredPermission().empty());
  EXPECT_TRUE(bottom->RequiredPermissions().empty());
}

TEST_F(PagePermissionTest, WhileHeldEventsRunAndTheStackStays) {
  driver.Click("btBack");  // the second page's own handler releases it
  EXPECT_FALSE(driver.Refused());
  EXPECT_EQ(StackSize(), 2u);
  EXPECT_EQ(driver.ActiveForm(), reports);
  EXPECT_GT(checks, 0);
  driver.Click("btAlert");
  EXPECT_FALSE(driver.Refused());
  EXPECT_EQ(driver.Alerts(), std::vector<std::string>{"Hello from the server"});
}

TEST_F(PagePermissionTest, AnEventOnAPageWhosePermissionWentAwayIsRefusedAndThePagesClose) {
  // The permission page itself on top: a forged click on its alert button.
  driver.Click("btBack");
  ASSERT_EQ(driver.ActiveForm(), reports);
  for (const char* control : {"btAlert", "btFail"}) {
    SCOPED_TRACE(control);
    if (driver.ActiveForm() == bottom) {
      driver.Run([&] {
        reports = new TGalleryForm(nullptr);
        reports->SetRequiredPermission("Reports");
        reports->Show();
      });
      driver.Render();
    }
    log.clear();
    held.clear();
    driver.Click(control);
    EXPECT_TRUE(driver.Refused());
    EXPECT_TRUE(driver.Alerts().empty());  // btAlert did not run
    EXPECT_EQ(driver.PageMessage(),
              "You no longer hold the permission \"Reports\"; the page was closed.");
    EXPECT_EQ(driver.ActiveForm(), bottom);
    EXPECT_EQ(StackSize(), 1u);
    EXPECT_NE(driver.Html().find("You no longer hold the permission &quot;Reports&quot;"),
              std::string::npos);
    EXPECT_TRUE(Logged("closed a page: permission Reports not held"));
    EXPECT_TRUE(Logged("refused event: the page was closed before the event"));
    held.insert("Reports");
  }
}

TEST_F(PagePermissionTest, ThePagesAboveTheFirstUnheldOneCloseWithItAtAPageLoad) {
  held.clear();
  std::string html = driver.Render();
  EXPECT_EQ(StackSize(), 1u);
  EXPECT_EQ(driver.ActiveForm(), bottom);
  EXPECT_NE(html.find("the page was closed."), std::string::npos);
}

TEST_F(PagePermissionTest, WithoutAPermissionCheckNothingIsHeld) {
  driver.Run([&] { driver.Application()->SetPermissionCheck(nullptr); });
  driver.Click("btBack");
  EXPECT_TRUE(driver.Refused());
  EXPECT_EQ(StackSize(), 1u);
  EXPECT_EQ(driver.PageMessage(),
            "You no longer hold the permission \"Reports\"; the page was closed.");
}

TEST_F(PagePermissionTest, TheRequestHookRunsFirstOnEveryRequest) {
  int calls = 0;
  driver.Run([&] {
    driver.Application()->SetOnRequest([&](TIWApplication* app) {
      ++calls;
      EXPECT_EQ(TIWApplication::Current(), app);
      held.clear();  // what the hook finds decides this very request
    });
  });
  driver.Render();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(StackSize(), 1u);
  driver.Click("btAlert");  // on the main page now: accepted
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(driver.Refused());
}

TEST_F(PagePermissionTest, AFailingHookRefusesTheEventAndShowsItsMessage) {
  driver.Click("btBack");
  ASSERT_EQ(driver.ActiveForm(), reports);
  driver.Run([&] {
    driver.Application()->SetOnRequest(
        [](TIWApplication*) { throw Exception("The database could not be reached"); });
  });
  driver.Click("btAlert");
  EXPECT_TRUE(driver.Refused());
  EXPECT_TRUE(driver.Alerts().empty());
  EXPECT_EQ(driver.PageMessage(), "The database could not be reached");
  EXPECT_TRUE(Logged("error in the request hook: The database could not be reached"));
}

TEST_F(PagePermissionTest, ACheckThatFailsRefusesTheEventAndKeepsThePagesOpen) {
  driver.Click("btBack");
  ASSERT_EQ(driver.ActiveForm(), reports);
  // What the check may meet: a database that is busy or gone (its own plain message), another
  // error of the dataset layer (whose text stays in the log), any other failure.
  struct TCase {
    std::function<void()> Fail;
    std::string Message;
  };
  const TCase cases[] = {
      {[] { throw EDatabaseUnavailable("The database is busy. Please try again in a moment."); },
       "The database is busy. Please try again in a moment."},
      {[] { throw EDatabaseError("sqlite: database is locked (table permissions)"); },
       "The server could not complete the request."},
      {[] { throw EDbRecordChanged("group_members: insert violates a foreign key"); },
       "The record was changed or deleted by another user."},
      {[] { throw Exception("The rights could not be read."); }, "The rights could not be read."},
  };
  bool failing = true;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    failing = true;
    driver.Run([&] {
      driver.Application()->SetPermissionCheck([&](const std::string& p) {
        if (failing) c.Fail();
        return held.count(p) > 0;
      });
    });
    log.clear();
    driver.Click("btAlert");
    EXPECT_TRUE(driver.Refused());
    EXPECT_TRUE(driver.Alerts().empty());
    EXPECT_EQ(driver.PageMessage(), c.Message);
    EXPECT_EQ(driver.ActiveForm(), reports);
    EXPECT_EQ(StackSize(), 2u);
    EXPECT_FALSE(Logged("closed a page"));
    // A page load meanwhile shows the message and the page too.
    EXPECT_NE(driver.Render().find("btAlert"), std::string::npos);
    EXPECT_EQ(StackSize(), 2u);
    // Once the check can be made again the page goes on.
    failing = false;
    driver.Click("btAlert");
    EXPECT_FALSE(driver.Refused());
    EXPECT_EQ(driver.Alerts(), std::vector<std::string>{"Hello from the server"});
  }
  // Only a real loss closes it.
  held.clear();
  driver.Click("btAlert");
  EXPECT_TRUE(driver.Refused());
  EXPECT_EQ(driver.ActiveForm(), bottom);
}

namespace {
// A component that brings its form up to date at each request, as a form policy does.
class TDisablingGuard : public TComponent, public IFormRequestGuard {
 public:
  using TComponent::TComponent;
  void FormRequest(TComponent* Form) override {
    Calls.push_back(Form);
    if (Fail) throw Exception("The policies could not be read.");
    if (auto* button = dynamic_cast<TIWButton*>(Form->FindComponent("btAlert")))
      button->SetEnabled(!Disable);
  }
  std::vector<TComponent*> Calls;
  bool Disable = false;
  bool Fail = false;
};
}  // namespace

TEST_F(PagePermissionTest, AFormsRequestGuardRunsBeforeAnyHandlerWithoutApplicationCode) {
  driver.Click("btBack");
  ASSERT_EQ(driver.ActiveForm(), reports);
  TDisablingGuard* guard = nullptr;
  driver.Run([&] { guard = new TDisablingGuard(reports); });
  driver.Click("btAlert");
  EXPECT_FALSE(driver.Refused());
  EXPECT_EQ(driver.Alerts(), std::vector<std::string>{"Hello from the server"});
  // Before the event and again before the answer, for the form that owns it.
  EXPECT_EQ(guard->Calls, (std::vector<TComponent*>{reports, reports}));
  // The page the browser shows still has the button enabled; the guard disables it first.
  guard->Disable = true;
  driver.Click("btAlert");
  EXPECT_TRUE(driver.Refused());
  EXPECT_TRUE(driver.Alerts().empty());
  EXPECT_FALSE(driver.Control<TIWButton>("btAlert")->Enabled());
  // A guard that fails refuses the event and says why; the page stays.
  guard->Disable = false;
  guard->Fail = true;
  driver.Click("btAlert");
  EXPECT_TRUE(driver.Refused());
  EXPECT_EQ(driver.PageMessage(), "The policies could not be read.");
  EXPECT_EQ(driver.ActiveForm(), reports);
  EXPECT_TRUE(Logged("error in a form's request guard: The policies could not be read."));
}

TEST_F(PagePermissionTest, SigningOutFromTheHookShowsAFreshMainPageUnderANewId) {
  const std::string id = driver.SessionId();
  driver.Run([&] {
    driver.Application()->SetOnRequest(
        [](TIWApplication* app) { app->SignOut("Your account is no longer active."); });
  });
  driver.Click("btBack");
  EXPECT_TRUE(driver.Refused());
  EXPECT_EQ(StackSize(), 1u);
  EXPECT_NE(driver.ActiveForm(), bottom);  // a new main page
  EXPECT_NE(driver.ActiveForm<TGalleryForm>(), nullptr);
  EXPECT_EQ(driver.PageMessage(), "Your account is no longer active.");
  EXPECT_NE(driver.SessionId(), id);
  EXPECT_FALSE(driver.Application()->OnRequest());
  EXPECT_FALSE(driver.Application()->PermissionCheck());
  driver.Click("btAlert");  // the session goes on, signed out
  EXPECT_FALSE(driver.Refused());
}

TEST_F(PagePermissionTest, OpenRequiringChecksFirstAndMarksEveryPageItShows) {
  driver.Click("btBack");
  driver.Run([&] { reports->Release(); });  // the main page only: nothing to inherit
  driver.Render();
  ASSERT_EQ(StackSize(), 1u);
  driver.Run([&] {
    TIWApplication* app = driver.Application();
    bool ran = false;
    try {
      app->OpenRequiring("Audit", [&] { ran = true; });
      ADD_FAILURE() << "opened without the permission";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "You don't hold the permission \"Audit\".");
    }
    EXPECT_FALSE(ran);
    held.insert("Audit");
    app->OpenRequiring("Audit", [] { (new TGallerySecondForm(nullptr))->Show(); });
  });
  driver.Render();
  ASSERT_EQ(StackSize(), 2u);
  EXPECT_EQ(driver.ActiveForm()->RequiredPermission(), "Audit");
  held.erase("Audit");
  driver.Click("btBack");
  EXPECT_TRUE(driver.Refused());
  EXPECT_EQ(driver.PageMessage(),
            "You no longer hold the permission \"Audit\"; the page was closed.");
}

}  // namespace
