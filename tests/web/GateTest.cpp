// SPDX-License-Identifier: Apache-2.0
// The event gate: every refused case runs nothing; sessions, tokens, pages and sequence numbers.
#include <gtest/gtest.h>

#include <random>

#include "tests/web/Gallery.h"
#include <kalvo/platform/web/TestDriver.h>

using nlohmann::json;

namespace {

// Random session ids sent in the cap test: many times the cap either way. The sanitizer build sends
// fewer, since each request there costs several times as much and the cap is reached after 50.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kRandomSessionRequests = 2000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kRandomSessionRequests = 2000;
#else
constexpr int kRandomSessionRequests = 10000;
#endif
#else
constexpr int kRandomSessionRequests = 10000;
#endif

class GateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.SetLogSink([this](const std::string& l) { log.push_back(l); });
    server.SetMainFormFactory([] { return new TGalleryForm(nullptr); });
    server.AddAllowedHost("h");  // the raw requests below name this host
    driver.Start();
  }
  TGalleryForm* Gallery() { return driver.ActiveForm<TGalleryForm>(); }
  int HandlerCalls() {
    int n = 0;
    for (const auto& [k, v] : Gallery()->Calls)
      if (k != "GalleryFormRender") n += v;
    return n;
  }
  TIWServerController server;
  TIWTestDriver driver{server};
  std::vector<std::string> log;
};

TEST_F(GateTest, RefusedEventsRunNothing) {
  struct Case {
    const char* what;
    std::function<json()> body;  // the request
    std::string origin = "<own>";
    int status;          // expected HTTP status
    const char* logged;  // start of the log line that tells of it ("" when none is logged)
  };
  auto ev = [&](const char* id, const char* type = "click", const char* item = "") {
    return [=, this] { return driver.NextEventBody(id, type, item); };
  };
  auto withValue = [&](const char* id, json v) {
    return [=, this] {
      json b = driver.NextEventBody("btAlert", "click");
      b["values"][id] = v;
      return b;
    };
  };
  auto edit = [&](auto change) {
    return [=, this] {
      json b = driver.NextEventBody("btAlert", "click");
      change(b);
      return b;
    };
  };
  std::vector<Case> cases = {
      {"disabled control", ev("btDisabled"), "<own>", 200,
       "refused event: disabled control btDisabled"},
      {"hidden region", ev("btInHiddenRegion"), "<own>", 200,
       "refused event: hidden control btInHiddenRegion"},
      {"hidden tab page", ev("btInHiddenPage"), "<own>", 200,
       "refused event: hidden control btInHiddenPage"},
      {"unknown control", ev("btNope"), "<own>", 200, "refused event: unknown control btNope"},
      {"control of a form that is not active", ev("btBack"), "<own>", 200,
       "refused event: unknown control btBack"},
      {"no handler", ev("btNoHandler"), "<own>", 200,
       "refused event: no click handler on btNoHandler"},
      {"unknown tree item", ev("tvItems", "itemclick", "tvItems99"), "<own>", 200,
       "refused event: unknown item of tvItems"},
      {"value into a disabled control", withValue("btDisabled", "x"), "<own>", 200,
       "refused event: value for btDisabled not accepted"},
      {"value into a hidden control", withValue("btInHiddenRegion", "x"), "<own>", 200,
       "refused event: value for btInHiddenRegion not accepted"},
      {"value of the wrong type", withValue("edName", 42), "<own>", 200,
       "refused event: value for edName of the wrong type"},
      {"check box value of the wrong type", withValue("cbFlag", "true"), "<own>", 200,
       "refused event: value for cbFlag of the wrong type"},
      {"radio index out of range", withValue("rgChoice", 2), "<own>", 200,
       "refused event: value for rgChoice of the wrong type"},
      {"tab index of a hidden page", withValue("tcMain", 2), "<own>", 200,
       "refused event: value for tcMain of the wrong type"},
      {"missing CSRF token", edit([](json& b) { b.erase("csrf"); }), "<own>", 403, ""},
      {"wrong CSRF token", edit([](json& b) { b["csrf"] = std::string(64, 'a'); }), "<own>", 403,
       ""},
      {"foreign Origin", ev("btAlert"), "http://evil.example", 403, ""},
      {"missing Origin", ev("btAlert"), "", 403, ""},
      {"stale page", edit([](json& b) { b["page"] = b["page"].get<int>() - 1; }), "<own>", 200,
       "stale page"},
      {"sequence from the future", edit([](json& b) { b["seq"] = b["seq"].get<int>() + 5; }),
       "<own>", 200, "stale sequence"},
      {"malformed JSON", [] { return json("not an object"); }, "<own>", 400, ""},
  };
  // A form that is not active: the second form is created but never shown.
  driver.Run([] { new TGallerySecondForm(nullptr); });
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    std::string before = Gallery()->lbStatus->Caption();
    int calls = HandlerCalls();
    TWebResponse r = driver.PostRaw(c.body().dump(), c.origin);
    EXPECT_EQ(r.Status, c.status);
    EXPECT_EQ(HandlerCalls(), calls);
    EXPECT_EQ(Gallery()->lbStatus->Caption(), before);
    std::string logged = c.logged;
    if (!logged.empty()) {
      EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
        return l.rfind(logged, 0) == 0;
      })) << logged;
    }
    EXPECT_EQ(driver.Refused(), logged.rfind("refused", 0) == 0);
    if (logged.rfind("stale", 0) == 0) {
      EXPECT_EQ(driver.LastAnswer()["ops"], json::array({json{{"op", "reload"}}}));
    }
  }
  driver.Click("btAlert");
  EXPECT_FALSE(driver.Refused());
  EXPECT_EQ(Gallery()->Calls["btAlertClick"], 1);
}

TEST_F(GateTest, ThePreviousSequenceNumberReplaysTheAnswer) {
  json body = driver.NextEventBody("btAlert", "click");
  TWebResponse first = driver.PostRaw(body.dump());
  TWebResponse again = driver.PostRaw(body.dump());
  EXPECT_EQ(first.Body, again.Body);
  EXPECT_EQ(Gallery()->Calls["btAlertClick"], 1);
}

TEST_F(GateTest, AnUnknownSessionIdGetsAFreshSessionAndNothingElse) {
  int before = server.SessionCount();
  std::string unknown(64, 'b');
  TWebRequest post{"POST",
                   kIWEventPath,
                   {{"host", "h"},
                    {"origin", "http://h"},
                    {"cookie", std::string(kIWSessionCookie) + "=" + unknown}},
                   driver.NextEventBody("btAlert", "click").dump()};
  TWebResponse r = server.Handle(post);
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(json::parse(r.Body)["ops"], json::array({json{{"op", "reload"}}}));
  EXPECT_EQ(server.SessionCount(), before);

  TWebRequest get{
      "GET", "/", {{"host", "h"}, {"cookie", std::string(kIWSessionCookie) + "=" + unknown}}, ""};
  r = server.Handle(get);
  EXPECT_EQ(r.Status, 200);
  std::string cookie = r.Header("Set-Cookie");
  EXPECT_EQ(cookie.find(unknown), std::string::npos);
  EXPECT_NE(cookie.find("; Path=/; HttpOnly; SameSite=Strict"), std::string::npos);
  EXPECT_EQ(server.SessionCount(), before + 1);
}

TEST_F(GateTest, ManyRandomSessionIdsStayUnderTheCap) {
  driver.Click("btAlert");  // a session someone works in, signed in
  driver.Run([&] { driver.Application()->SetAuthenticated(true); });
  server.SetMaxSessions(50);
  std::mt19937_64 rng(42);
  const char* hex = "0123456789abcdef";
  int busy = 0;
  for (int i = 0; i < kRandomSessionRequests; ++i) {
    std::string id;
    for (int k = 0; k < 64; ++k) id += hex[rng() % 16];
    TWebResponse r = server.Handle(
        {"GET", "/", {{"host", "h"}, {"cookie", std::string(kIWSessionCookie) + "=" + id}}, ""});
    ASSERT_TRUE(r.Status == 200 || r.Status == 503) << r.Status;
    busy += r.Status == 503;
    ASSERT_LE(server.SessionCount(), 50);
  }
  // Fresh sessions make room for each other; the driver's working session is kept.
  EXPECT_EQ(busy, 0);
  driver.Click("btAlert");
  EXPECT_EQ(driver.LastStatus(), 200);
  EXPECT_EQ(Gallery()->Calls["btAlertClick"], 2);
}

TEST_F(GateTest, AGetNeverRunsAHandler) {
  driver.Render();
  driver.Render();
  EXPECT_EQ(HandlerCalls(), 0);
  EXPECT_EQ(Gallery()->Calls["GalleryFormRender"], 3);
}

}  // namespace
