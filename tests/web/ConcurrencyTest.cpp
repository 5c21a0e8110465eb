// SPDX-License-Identifier: Apache-2.0
// Requests on several threads at once, through the gate as the HTTP server calls it: one session's
// requests run one at a time, a session evicted during its request finishes that request, and a
// request that raced a session-id rotation never gets the rotated session. Run under
// ThreadSanitizer too (scripts/test.sh), which reports any unguarded access on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/web/Gallery.h"
#include <kalvo/platform/web/TestDriver.h>

namespace {

// Installed as a session's OnRequest: counts the requests inside it and, while holding, keeps
// each one there until Release.
struct THold {
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  int inside = 0, most = 0, entered = 0;

  void Enter() {
    std::unique_lock lock(m);
    ++entered;
    most = std::max(most, ++inside);
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
    --inside;
  }
  void WaitEntered(int n) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return entered >= n; });
  }
  void Release() {
    {
      std::lock_guard lock(m);
      released = true;
    }
    cv.notify_all();
  }
};

std::string CookieOf(const TWebResponse& r) {
  const std::string prefix = std::string(kIWSessionCookie) + "=";
  for (const auto& [k, v] : r.Headers)
    if (k == "Set-Cookie" && v.rfind(prefix, 0) == 0)
      return v.substr(prefix.size(), v.find(';') - prefix.size());
  return "";
}

class Concurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    server.SetLogSink([](const std::string&) {});
    server.SetMainFormFactory([] { return new TGalleryForm(nullptr); });
    driver.Start();
    id = driver.SessionId();
  }
  TWebResponse Get(const std::string& sessionId, const std::string& peer = "") {
    TWebRequest r;
    r.Method = "GET";
    r.Target = "/";
    r.Headers["host"] = "127.0.0.1:8080";
    r.PeerAddress = peer;
    if (!sessionId.empty()) r.Headers["cookie"] = std::string(kIWSessionCookie) + "=" + sessionId;
    return server.Handle(r);
  }
  void HoldRequests(std::function<void(TIWApplication*)> first = nullptr) {
    driver.Run([&] {
      driver.Application()->SetOnRequest([this, first, done = false](TIWApplication* a) mutable {
        if (first && !done) first(a);
        done = true;
        hold.Enter();
      });
    });
  }
  // Lets a thread that was just started reach the session lock before the held request goes on.
  // The outcome asserted does not depend on it; it only makes the overlap likely.
  static void LetItQueue() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

  TIWServerController server;
  TIWTestDriver driver{server};
  std::string id;
  THold hold;
};

TEST_F(Concurrency, TwoRequestsOfOneSessionRunOneAfterTheOther) {
  HoldRequests();
  TWebResponse a, b;
  std::thread first([&] { a = Get(id); });
  hold.WaitEntered(1);
  std::thread second([&] { b = Get(id); });
  LetItQueue();
  hold.Release();
  first.join();
  second.join();
  EXPECT_EQ(a.Status, 200);
  EXPECT_EQ(b.Status, 200);
  EXPECT_EQ(hold.entered, 2);
  EXPECT_EQ(hold.most, 1);  // never both inside the session at once
  EXPECT_EQ(CookieOf(a), "");
  EXPECT_EQ(CookieOf(b), "");
  EXPECT_EQ(server.SessionCount(), 1);
}

TEST_F(Concurrency, ASessionEvictedDuringItsRequestFinishesIt) {
  server.SetMaxAnonymousSessions(1);
  HoldRequests();
  TWebResponse running, newcomer;
  std::thread first([&] { running = Get(id); });
  hold.WaitEntered(1);
  // A new visitor from elsewhere needs the only anonymous place: the running session's.
  std::thread second([&] { newcomer = Get("", "192.0.2.7"); });
  LetItQueue();
  hold.Release();
  first.join();
  second.join();
  EXPECT_EQ(running.Status, 200);
  EXPECT_NE(running.Body.find("<title>"), std::string::npos);
  EXPECT_EQ(newcomer.Status, 200);
  const std::string fresh = CookieOf(newcomer);
  EXPECT_EQ(fresh.size(), 64u);
  EXPECT_NE(fresh, id);
  EXPECT_EQ(server.SessionCount(), 1);
  EXPECT_EQ(server.Session(id), nullptr);
  EXPECT_NE(server.Session(fresh), nullptr);
}

TEST_F(Concurrency, ARequestThatRacedARotationGetsAFreshSession) {
  TIWApplication* app = driver.Application();
  HoldRequests([](TIWApplication* a) { a->RotateSessionId(); });  // as a sign-in does
  TWebResponse rotating, late;
  std::thread first([&] { rotating = Get(id); });
  hold.WaitEntered(1);
  // Sent with the id the session had before; it may find the session before the rotation ends.
  std::thread second([&] { late = Get(id); });
  LetItQueue();
  hold.Release();
  first.join();
  second.join();
  ASSERT_EQ(rotating.Status, 200);
  const std::string rotated = CookieOf(rotating);
  ASSERT_EQ(rotated.size(), 64u);
  EXPECT_NE(rotated, id);
  EXPECT_EQ(server.Session(rotated).get(), app);
  EXPECT_EQ(server.Session(id), nullptr);
  // The late request is a new visitor: its own session, not the rotated one's page or token.
  ASSERT_EQ(late.Status, 200);
  const std::string fresh = CookieOf(late);
  EXPECT_EQ(fresh.size(), 64u);
  EXPECT_NE(fresh, rotated);
  EXPECT_NE(fresh, id);
  EXPECT_EQ(late.Body.find(app->CsrfToken()), std::string::npos);
  EXPECT_NE(rotating.Body.find(app->CsrfToken()), std::string::npos);
  EXPECT_EQ(hold.entered, 1);  // the fresh session has no hook; the rotated one ran once
  EXPECT_EQ(server.SessionCount(), 2);
}

}  // namespace
