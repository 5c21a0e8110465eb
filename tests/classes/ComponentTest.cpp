// SPDX-License-Identifier: Apache-2.0
// Ownership, names and notification of components.
#include <gtest/gtest.h>

#include <memory>

#include "tests/classes/TestClasses.h"
#include <kalvo/platform/classes/Component.h>
#include <kalvo/platform/classes/Exceptions.h>

namespace {

// Records its own destruction into a shared log.
class TTracked : public TTestControl {
 public:
  TTracked(TComponent* owner, std::string name, std::vector<std::string>* log)
      : TTestControl(owner), FLog(log) {
    SetName(std::move(name));
  }
  ~TTracked() override { FLog->push_back("~" + Name()); }

 private:
  std::vector<std::string>* FLog;
};

TEST(Component, OwnerListsOwnedComponentsInOrderAndFindsThemWithoutRegardToCase) {
  TTestForm form;
  auto* a = new TTestControl(&form);
  a->SetName("edFirst");
  auto* b = new TTestButton(&form);
  b->SetName("btSecond");
  ASSERT_EQ(form.ComponentCount(), 2);
  EXPECT_EQ(form.Components(0), a);
  EXPECT_EQ(form.Components(1), b);
  EXPECT_EQ(b->ComponentIndex(), 1);
  EXPECT_EQ(b->Owner(), &form);
  EXPECT_EQ(form.FindComponent("BTSECOND"), b);
  EXPECT_EQ(form.FindComponent("edfirst"), a);
  EXPECT_EQ(form.FindComponent("nothing"), nullptr);
  EXPECT_EQ(form.FindComponent(""), nullptr);
  EXPECT_EQ(b->ClassName(), "TTestButton");
  try {
    form.Components(2);
    FAIL() << "no exception";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (2)");
  }
}

TEST(Component, NamesAreValidatedAndUniqueAmongTheOwnersComponents) {
  TTestForm form;
  auto* a = new TTestControl(&form);
  a->SetName("edName");
  auto* b = new TTestControl(&form);
  struct Case {
    std::string name;
    std::string message;
  } cases[] = {
      {"EDNAME", "A component named EDNAME already exists."},
      {"1abc", "'1abc' is not a valid component name."},
      {"ed name", "'ed name' is not a valid component name."},
      {"ed-name", "'ed-name' is not a valid component name."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      b->SetName(c.name);
      FAIL() << "no exception";
    } catch (const EComponentError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(b->Name(), "");
  }
  b->SetName("_ed2");
  EXPECT_EQ(b->Name(), "_ed2");
  a->SetName("EDNAME");  // its own name in another case is no clash
  EXPECT_EQ(a->Name(), "EDNAME");
}

TEST(Component, DestroyingAReferencedComponentEmptiesTheReferenceOfOneThatAskedForNotification) {
  // Different owners, so only free notification can tell the holder.
  TTestForm formA, formB;
  auto* holder = new TTestControl(&formA);
  auto* target = new TTestButton(&formB);
  holder->SetBuddy(target);
  ASSERT_EQ(holder->Buddy(), target);
  delete target;
  EXPECT_EQ(holder->Buddy(), nullptr);

  // And when the holder goes first, the target forgets it (no notification into freed memory).
  auto* target2 = new TTestButton(&formB);
  auto* holder2 = new TTestControl(&formA);
  holder2->SetBuddy(target2);
  delete holder2;
  delete target2;  // would touch holder2 if it were still remembered: the sanitizer build sees it
}

TEST(Component, SiblingsAreToldWhenOneIsDeletedWhileTheOwnerLives) {
  TTestForm form;
  std::vector<std::string> log;
  auto* a = new TTestControl(&form);
  a->SetName("a");
  auto* b = new TTestControl(&form);
  b->SetName("b");
  b->SetBuddy(a);
  b->RemoveFreeNotification(a);  // only the owner's pass-on is left to clear the reference
  b->Log = &log;
  delete a;
  EXPECT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(b->Buddy(), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"b:opRemove a"}));
}

TEST(Component, InsertingIntoAnOwnerNotifiesItsComponents) {
  TTestForm form;
  std::vector<std::string> log;
  auto* a = new TTestControl(&form);
  a->SetName("a");
  a->Log = &log;
  auto* b = new TTestControl(nullptr);
  b->SetName("b");
  form.InsertComponent(b);
  EXPECT_EQ(b->Owner(), &form);
  EXPECT_EQ(log, (std::vector<std::string>{"a:opInsert b"}));
  form.RemoveComponent(b);
  EXPECT_EQ(b->Owner(), nullptr);
  EXPECT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"a:opInsert b", "a:opRemove b"}));
  delete b;
}

TEST(Component, InsertingAComponentWhoseNameIsTakenFails) {
  TTestForm form;
  (new TTestControl(&form))->SetName("x");
  TTestControl stray(nullptr);
  stray.SetName("X");
  try {
    form.InsertComponent(&stray);
    FAIL() << "no exception";
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message(), "A component named X already exists.");
  }
  EXPECT_EQ(stray.Owner(), nullptr);
}

TEST(Component, OwnerDestroysOwnedComponentsLastFirstAndTellsTheSurvivors) {
  std::vector<std::string> log;
  {
    TTestForm form;
    new TTracked(&form, "first", &log);
    auto* second = new TTracked(&form, "second", &log);
    auto* third = new TTracked(&form, "third", &log);
    new TTracked(third, "thirdChild", &log);
    second->Log = &log;
    third->SetBuddy(second);
  }
  // "second" hears of "third" twice: it asked (free notification) and it is a sibling. A
  // derived destructor body runs before the base destroys what the component owns.
  EXPECT_EQ(log, (std::vector<std::string>{"second:opRemove third", "second:opRemove third",
                                           "~third", "~thirdChild", "~second", "~first"}));
}

TEST(Component, DestroyingMarksTheStateAndIsSeenByTheNotifiedParty) {
  TTestForm formA, formB;
  struct TWatcher : TTestControl {
    using TTestControl::TTestControl;
    bool sawDestroying = false;
    void Notification(TComponent* AComponent, TOperation Operation) override {
      inherited::Notification(AComponent, Operation);
      if (Operation == opRemove && AComponent->ComponentState().Contains(csDestroying))
        sawDestroying = true;
    }
  };
  auto* watcher = new TWatcher(&formA);
  auto* watched = new TTestControl(&formB);
  watched->FreeNotification(watcher);
  delete watched;
  EXPECT_TRUE(watcher->sawDestroying);
}

TEST(Component, DesigningSpreadsToOwnedComponents) {
  TTestForm form;
  auto* a = new TTestControl(&form);
  form.SetDesigning(true);
  auto* b = new TTestControl(&form);
  EXPECT_TRUE(a->ComponentState().Contains(csDesigning));
  EXPECT_TRUE(b->ComponentState().Contains(csDesigning));
  form.SetDesigning(false);
  EXPECT_FALSE(a->ComponentState().Contains(csDesigning));
}

}  // namespace
