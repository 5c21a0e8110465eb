// SPDX-License-Identifier: Apache-2.0
// Behind a proxy: the instance cookie the proxy routes by, the public origins a server accepts,
// and a page message that belongs to one answer only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/web/Gallery.h"
#include <kalvo/platform/web/Application.h>
#include <kalvo/platform/web/TestDriver.h>

namespace {

std::vector<std::string> SetCookies(const TWebResponse& r) {
  std::vector<std::string> out;
  for (const auto& [k, v] : r.Headers)
    if (k == "Set-Cookie") out.push_back(v);
  return out;
}

std::string InstanceCookie(const TWebResponse& r) {
  for (const std::string& c : SetCookies(r))
    if (c.rfind(std::string(kIWInstanceCookie) + "=", 0) == 0) return c;
  return "";
}

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.SetLogSink([](const std::string&) {});
    server.SetMainFormFactory([] { return new TGalleryForm(nullptr); });
  }
  TWebResponse Get(const std::string& cookie) {
    TWebRequest r{"GET", "/", {{"host", "127.0.0.1:8080"}}, ""};
    if (!cookie.empty()) r.Headers["cookie"] = cookie;
    return server.Handle(r);
  }
  TIWServerController server;
};

TEST_F(ProxyTest, TheInstanceCookieIsSetWheneverTheRequestLacksThisServersName) {
  server.SetInstanceName("a");
  const std::string set = "KALVOSRV=a; Path=/; HttpOnly; SameSite=Strict";
  const struct {
    const char* What;
    std::string Cookie;
    std::string Expected;
  } cases[] = {{"first request", "", set},
               {"already routed here", "KALVOSRV=a", ""},
               {"among other cookies", "x=1; KALVOSRV=a; y=2", ""},
               {"routed from another server", "KALVOSRV=b", set},
               {"a longer name", "KALVOSRV=ab", set}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(InstanceCookie(Get(c.Cookie)), c.Expected);
  }
  // The file table and the event endpoint answer with it too: whatever comes first routes.
  TWebResponse file = server.Handle({"GET", "/files/iw.js", {{"host", "h"}}, ""});
  EXPECT_EQ(InstanceCookie(file), set);
}

TEST_F(ProxyTest, SecureCookiesMarkBothCookiesAndNoNameMeansNoInstanceCookie) {
  server.SetSecureCookies(true);
  TWebResponse plain = Get("");
  EXPECT_EQ(InstanceCookie(plain), "");
  ASSERT_EQ(SetCookies(plain).size(), 1u);
  EXPECT_NE(SetCookies(plain)[0].find("; Secure"), std::string::npos);
  server.SetInstanceName("b");
  EXPECT_EQ(InstanceCookie(Get("")), "KALVOSRV=b; Path=/; HttpOnly; SameSite=Strict; Secure");
}

TEST_F(ProxyTest, AnEventFromAnUndeclaredOriginIsRefusedWithItsOwnAnswer) {
  // The proxy hands the request on with its own Host (which the operator declared): only a
  // declared origin gets through.
  server.AddAllowedHost("backend");
  TIWTestDriver driver(server, "backend:8080");
  driver.Start();
  const std::string body = driver.NextEventBody("btAlert", "click").dump();
  TWebResponse refused = driver.PostRaw(body, "https://public.example");
  EXPECT_EQ(refused.Status, 403);
  EXPECT_EQ(refused.Body, "Origin not allowed");
  server.AddAllowedOrigin("https://public.example");
  TWebResponse accepted = driver.PostRaw(body, "https://public.example");
  EXPECT_EQ(accepted.Status, 200);
  EXPECT_EQ(driver.ActiveForm<TGalleryForm>()->Calls["btAlertClick"], 1);
}

// The server speaks plain HTTP: its own origin is http:// and its Host; the same host under
// another scheme is another origin, accepted only where the operator declared it (a proxy that
// serves HTTPS and passes the Host on).
TEST_F(ProxyTest, TheOwnOriginIsThePlainSchemeAndTheHost) {
  TIWTestDriver driver(server, "app.example:8080");
  server.AddAllowedHost("app.example");
  driver.Start();
  const std::string body = driver.NextEventBody("btAlert", "click").dump();
  struct TCase {
    const char* Origin;
    int Status;
  } cases[] = {{"https://app.example:8080", 403},
               {"ftp://app.example:8080", 403},
               {"http://app.example:8081", 403},
               {"http://app.example:8080", 200}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Origin);
    EXPECT_EQ(driver.PostRaw(body, c.Origin).Status, c.Status);
  }
  server.AddAllowedOrigin("https://app.example:8080");
  const std::string next = driver.NextEventBody("btAlert", "click").dump();
  EXPECT_EQ(driver.PostRaw(next, "https://app.example:8080").Status, 200);
}

TEST_F(ProxyTest, AHandlersMessageIsNotShownAgainOnAFreshPage) {
  TIWTestDriver driver(server);
  driver.Start();
  driver.Click("btFail");
  const std::string message = driver.PageMessage();
  ASSERT_FALSE(message.empty());
  EXPECT_NE(driver.Html().find(message), std::string::npos);
  driver.Render();  // the browser reloads, e.g. once the database is back
  EXPECT_EQ(driver.PageMessage(), "");
  EXPECT_EQ(driver.Html().find(message), std::string::npos);
}

}  // namespace
