// SPDX-License-Identifier: Apache-2.0
// Steps after sign-in in the gate: while one is pending its page is the only one that answers,
// whatever the browser sends; it comes back when closed; it ends when its check says done.
#include <gtest/gtest.h>

#include "tests/web/Gallery.h"
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/web/TestDriver.h>

namespace {

class PendingStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.SetLogSink([this](const std::string& l) { log.push_back(l); });
    server.SetMainFormFactory([] { return new TGalleryForm(nullptr); });
    driver.Start();
    driver.Run([&] {
      main = driver.ActiveForm();
      driver.Application()->AddPendingStep({"test step",
                                            [this] {
                                              ++asked;
                                              if (!failure.empty()) throw Exception(failure);
                                              return pending;
                                            },
                                            [this]() -> TIWAppForm* {
                                              ++shown;
                                              auto* page = new TGallerySecondForm(nullptr);
                                              page->Show();
                                              return page;
                                            }});
    });
  }
  bool OnStepPage() { return driver.ActiveForm<TGallerySecondForm>() != nullptr; }

  TIWServerController server;
  TIWTestDriver driver{server};
  std::vector<std::string> log;
  TIWAppForm* main = nullptr;
  bool pending = true;
  std::string failure;
  int asked = 0, shown = 0;
};

TEST_F(PendingStepTest, AnEventForThePageBelowIsRefusedAndTheStepPageShows) {
  // The browser still shows the main page (as after sign-in): its button is pressed.
  driver.Click("btAlert");
  EXPECT_TRUE(driver.Refused());
  EXPECT_TRUE(driver.Alerts().empty());
  EXPECT_TRUE(OnStepPage());
  EXPECT_EQ(shown, 1);
  // Again, now that the browser shows the step page: a forged event for the main page's button.
  driver.Click("btAlert");
  EXPECT_TRUE(driver.Refused());
  EXPECT_TRUE(driver.Alerts().empty());
  EXPECT_TRUE(OnStepPage());
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(driver.Application()->StepPending());
}

TEST_F(PendingStepTest, TheStepPageComesBackWhenClosedAndPagesAboveItGo) {
  driver.Render();
  ASSERT_TRUE(OnStepPage());
  // Its own handler closes it (a Cancel): the next request shows it again.
  driver.Click("btBack");
  EXPECT_FALSE(driver.Refused());
  driver.Render();
  EXPECT_TRUE(OnStepPage());
  EXPECT_EQ(shown, 2);
  // A page put above it is taken away again.
  driver.Run([] { (new TGalleryForm(nullptr))->Show(); });
  driver.Render();
  EXPECT_TRUE(OnStepPage());
  EXPECT_EQ(driver.Application()->FormStack().size(), 2u);
  EXPECT_EQ(shown, 2);
}

TEST_F(PendingStepTest, OnceDoneTheStepIsDroppedAndThePageBelowAnswers) {
  driver.Render();
  ASSERT_TRUE(OnStepPage());
  pending = false;
  driver.Click("btBack");
  EXPECT_FALSE(driver.Refused());
  EXPECT_EQ(driver.ActiveForm(), main);
  EXPECT_FALSE(driver.Application()->StepPending());
  const int before = asked;
  driver.Click("btAlert");
  EXPECT_FALSE(driver.Refused());
  EXPECT_EQ(driver.Alerts(), std::vector<std::string>{"Hello from the server"});
  EXPECT_EQ(asked, before);  // a step done is never asked again
}

TEST_F(PendingStepTest, ACheckThatFailsRefusesTheEventAndTheStepStays) {
  failure = "The database is not available.";
  driver.Click("btAlert");
  EXPECT_TRUE(driver.Refused());
  EXPECT_TRUE(driver.Alerts().empty());
  EXPECT_EQ(driver.PageMessage(), "The database is not available.");
  EXPECT_TRUE(driver.Application()->StepPending());
  EXPECT_EQ(shown, 0);
}

TEST_F(PendingStepTest, SigningOutDropsTheSteps) {
  driver.Render();
  ASSERT_TRUE(OnStepPage());
  driver.Run([&] { driver.Application()->SignOut(); });
  EXPECT_FALSE(driver.Application()->StepPending());
  driver.Render();
  EXPECT_FALSE(OnStepPage());
  driver.Click("btAlert");
  EXPECT_FALSE(driver.Refused());
}

}  // namespace
