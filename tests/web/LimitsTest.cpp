// SPDX-License-Identifier: Apache-2.0
// What the gate holds under hostile use: session budgets, the Host check, bounded values, plain
// database messages, and log lines that can't be forged or interleaved.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/web/Gallery.h"
#include <kalvo/platform/web/TestDriver.h>
#include <kalvo/platform/web/server/ClientAddress.h>
#include <kalvo/platform/web/server/LogEscape.h>

using nlohmann::json;

namespace {

class LimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.SetLogSink([this](const std::string& l) { log.push_back(l); });
    server.SetMainFormFactory([] { return new TGalleryForm(nullptr); });
  }
  // A visitor from `address` that loads the page and makes one accepted event.
  std::unique_ptr<TIWTestDriver> Visitor(const std::string& address, bool signIn = false) {
    auto d = std::make_unique<TIWTestDriver>(server);
    d->SetPeerAddress(address);
    try {
      d->Start();
    } catch (const Exception&) {
      return d;  // refused: LastStatus() says how
    }
    d->Click("btAlert");
    if (signIn) d->Run([&] { d->Application()->SetAuthenticated(true); });
    return d;
  }
  bool Alive(const TIWTestDriver& d) { return server.Session(d.SessionId()) != nullptr; }
  TIWServerController server;
  std::vector<std::string> log;
};

TEST_F(LimitsTest, AnonymousSessionsGiveWayLeastRecentlyUsedFirst) {
  server.SetMaxSessions(6);
  server.SetMaxAnonymousSessions(3);
  auto signedIn = Visitor("192.0.2.1", true);
  std::vector<std::unique_ptr<TIWTestDriver>> anonymous;
  for (int i = 0; i < 3; ++i) anonymous.push_back(Visitor("198.51.100." + std::to_string(i)));
  anonymous[0]->Click("btAlert");  // the first one is the most recently used now
  auto newcomer = Visitor("203.0.113.5");
  EXPECT_EQ(newcomer->LastStatus(), 200);
  EXPECT_TRUE(Alive(*anonymous[0]));
  EXPECT_FALSE(Alive(*anonymous[1]));  // had an event, yet anonymous and least recently used
  EXPECT_TRUE(Alive(*anonymous[2]));
  EXPECT_TRUE(Alive(*signedIn));
  EXPECT_EQ(server.SessionCount(), 4);
}

TEST_F(LimitsTest, AFloodOfAnonymousSessionsNeverLocksOutANewVisitor) {
  server.SetMaxSessions(20);
  server.SetMaxAnonymousSessions(10);
  auto admin = Visitor("192.0.2.1", true);
  for (int i = 0; i < 200; ++i) {
    auto flood = Visitor("198.51.100." + std::to_string(i % 200));
    ASSERT_EQ(flood->LastStatus(), 200);
  }
  EXPECT_LE(server.SessionCount(), 11);
  auto visitor = Visitor("203.0.113.5");
  EXPECT_EQ(visitor->LastStatus(), 200);
  admin->Click("btAlert");
  EXPECT_EQ(admin->LastStatus(), 200);
  EXPECT_FALSE(admin->Refused());
}

TEST_F(LimitsTest, OneAddressIsCappedAndCanOnlyDisplaceItsOwnSessions) {
  server.SetMaxSessionsPerAddress(3);
  auto other = Visitor("192.0.2.1");
  std::vector<std::unique_ptr<TIWTestDriver>> same;
  for (int i = 0; i < 5; ++i) same.push_back(Visitor("203.0.113.9"));
  EXPECT_EQ(server.SessionCount(), 4);  // three of that address, one of the other
  EXPECT_TRUE(Alive(*other));
  EXPECT_FALSE(Alive(*same[0]));
  EXPECT_TRUE(Alive(*same[4]));
  // When all of them are signed in, that address gets no further session; others still do.
  for (int i = 2; i < 5; ++i) same[i]->Run([&] { same[i]->Application()->SetAuthenticated(true); });
  auto refused = Visitor("203.0.113.9");
  EXPECT_EQ(refused->LastStatus(), 503);
  EXPECT_EQ(Visitor("192.0.2.2")->LastStatus(), 200);
}

// One account signing in again and again from a few addresses holds at most its cap of signed-in
// sessions: its least recently used ones end, other accounts' sessions and newcomers stay.
TEST_F(LimitsTest, OneAccountsSignInsNeverCrowdOutOthers) {
  server.SetMaxSessions(20);
  server.SetMaxAnonymousSessions(10);
  server.SetMaxSessionsPerAccount(3);
  auto admin = Visitor("192.0.2.1");
  admin->Run([&] { admin->Application()->SignIn("admin"); });
  std::vector<std::unique_ptr<TIWTestDriver>> mallory;
  for (int i = 0; i < 60; ++i) {
    mallory.push_back(Visitor("198.51.100." + std::to_string(i % 10)));
    ASSERT_EQ(mallory.back()->LastStatus(), 200) << i;
    mallory.back()->Run([&] { mallory.back()->Application()->SignIn("mallory"); });
  }
  mallory[58]->Click("btAlert");  // used after the last one signed in: kept over the 57th
  int alive = 0;
  for (const auto& m : mallory) alive += Alive(*m);
  EXPECT_EQ(alive, 3);
  EXPECT_TRUE(Alive(*mallory[59]));
  EXPECT_TRUE(Alive(*mallory[58]));
  EXPECT_TRUE(Alive(*mallory[57]));
  EXPECT_TRUE(Alive(*admin));
  EXPECT_EQ(server.SessionCount(), 4);
  auto newcomer = Visitor("203.0.113.5");
  EXPECT_EQ(newcomer->LastStatus(), 200);
  newcomer->Run([&] { newcomer->Application()->SignIn("admin"); });
  EXPECT_TRUE(Alive(*admin));  // two of three
  EXPECT_EQ(newcomer->Application()->Account(), "admin");
  // Signed out, a session no longer counts against its account.
  mallory[59]->Run([&] { mallory[59]->Application()->SignOut(); });
  EXPECT_EQ(mallory[59]->Application()->Account(), "");
  auto another = Visitor("198.51.100.1");
  another->Run([&] { another->Application()->SignIn("mallory"); });
  EXPECT_TRUE(Alive(*mallory[58]));
  EXPECT_TRUE(Alive(*mallory[57]));
  EXPECT_TRUE(Alive(*mallory[59]));
}

TEST(ClientAddress, OnlyATrustedProxyNamesTheClient) {
  const std::vector<std::string> proxies{"10.0.0.2"};
  struct Case {
    const char* what;
    const char* peer;
    const char* forwarded;  // nullptr: no header
    const char* client;
  } cases[] = {
      {"no proxy", "192.0.2.1", nullptr, "192.0.2.1"},
      {"untrusted peer's header ignored", "192.0.2.1", "203.0.113.7", "192.0.2.1"},
      {"trusted proxy", "10.0.0.2", "203.0.113.7", "203.0.113.7"},
      {"what the client sent before is not believed", "10.0.0.2", "198.51.100.1, 203.0.113.7",
       "203.0.113.7"},
      {"blanks around", "10.0.0.2", " 203.0.113.7 ", "203.0.113.7"},
      {"IPv6", "10.0.0.2", "2001:db8::7", "2001:db8::7"},
      {"not an address", "10.0.0.2", "evil\r\nline", "10.0.0.2"},
      {"trusted proxy without the header", "10.0.0.2", nullptr, "10.0.0.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TWebRequest r{"GET", "/", {}, ""};
    r.PeerAddress = c.peer;
    if (c.forwarded) r.Headers["x-forwarded-for"] = c.forwarded;
    EXPECT_EQ(IWClientAddress(r, proxies), c.client);
  }
}

TEST_F(LimitsTest, BehindATrustedProxyEachClientIsCountedOnItsOwn) {
  server.SetPort(8080);
  server.SetMaxSessionsPerAddress(1);
  server.AddTrustedProxy("10.0.0.2");
  auto visit = [&](const char* peer, const char* client) {
    TWebRequest r{"GET", "/", {{"host", "127.0.0.1:8080"}, {"x-forwarded-for", client}}, ""};
    r.PeerAddress = peer;
    TWebResponse a = server.Handle(r);
    EXPECT_EQ(a.Status, 200);
    const std::string cookie = a.Header("Set-Cookie");
    return server.Session(cookie.substr(cookie.find('=') + 1, 64));
  };
  auto first = visit("10.0.0.2", "203.0.113.7");
  auto second = visit("10.0.0.2", "203.0.113.8");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->ClientAddress(), "203.0.113.7");
  EXPECT_EQ(second->ClientAddress(), "203.0.113.8");
  EXPECT_EQ(server.SessionCount(), 2);
  // Anyone else's header is not believed: one address, one session.
  visit("192.0.2.1", "203.0.113.9");
  visit("192.0.2.1", "203.0.113.10");
  EXPECT_EQ(server.SessionCount(), 3);
}

TEST_F(LimitsTest, OnlyTheConfiguredHostNamesAreAnswered) {
  server.SetPort(8080);
  server.AddAllowedHost("portal.example.org");
  struct Case {
    const char* host;
    int status;
  } cases[] = {{"127.0.0.1:8080", 200},
               {"localhost:8080", 200},
               {"LOCALHOST:8080", 200},
               {"portal.example.org", 200},
               {"portal.example.org:443", 200},
               {"127.0.0.1:8081", 421},
               {"attacker.example:8080", 421},
               {"127.0.0.1", 421},
               {"", 421},
               {"127.0.0.1:8080 x", 421},
               {"[::1]:8080", 421}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    TWebRequest r{"GET", "/", {{"host", c.host}}, ""};
    TWebResponse a = server.Handle(r);
    EXPECT_EQ(a.Status, c.status);
    if (c.status == 421) {
      EXPECT_EQ(a.Body, "Misdirected request");
      EXPECT_EQ(a.Header("X-Content-Type-Options"), "nosniff");
      EXPECT_TRUE(a.Header("Set-Cookie").empty());
    }
  }
  // A rebinding page's event is refused before the session is looked at.
  TIWTestDriver d(server, "attacker.example:8080");
  try {
    d.Start();
    ADD_FAILURE() << "answered";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "GET / answered 421: Misdirected request");
  }
  EXPECT_EQ(server.SessionCount(), 5);  // the five accepted GETs of the table only
}

TEST_F(LimitsTest, ARebindingPageCannotSendEventsEvenWithMatchingOrigin) {
  server.SetPort(8080);
  TIWTestDriver d(server);
  d.Start();
  // Host and Origin agree with each other, so only the Host check can tell.
  TWebRequest post{"POST",
                   kIWEventPath,
                   {{"host", "rebound.example:8080"},
                    {"origin", "http://rebound.example:8080"},
                    {"cookie", std::string(kIWSessionCookie) + "=" + d.SessionId()}},
                   d.NextEventBody("btAlert", "click").dump()};
  TWebResponse r = server.Handle(post);
  EXPECT_EQ(r.Status, 421);
  EXPECT_EQ(d.ActiveForm<TGalleryForm>()->Calls["btAlertClick"], 0);
}

TEST_F(LimitsTest, AServerOnEveryAddressAnswersAddressesButNotNames) {
  server.SetBindAddress("0.0.0.0");
  server.SetPort(8080);
  for (const auto& [host, status] : std::vector<std::pair<std::string, int>>{
           {"192.0.2.10:8080", 200}, {"[2001:db8::1]:8080", 200}, {"rebound.example:8080", 421}}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(server.Handle({"GET", "/", {{"host", host}}, ""}).Status, status);
  }
}

TEST_F(LimitsTest, AValueOverTheMaximumLengthIsRefused) {
  TIWTestDriver d(server);
  d.Start();
  d.Run([&] { d.Control<TIWEdit>("edName")->SetMaxLength(5); });
  struct Case {
    const char* what;
    std::string value;
    bool refused;
  } cases[] = {{"five letters", "abcde", false},
               {"six letters", "abcdef", true},
               {"five two-byte letters", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", false},
               {"two letters beyond the basic plane and one more",
                "\xF0\x9F\x98\x80\xF0\x9F\x98\x80x", false},
               {"three letters beyond the basic plane",
                "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", true},
               {"200 KiB", std::string(200 * 1024, 'a'), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    d.SetValue("edName", c.value);
    d.Click("btAlert");
    EXPECT_EQ(d.Refused(), c.refused);
    if (!c.refused) {
      EXPECT_EQ(d.Control<TIWEdit>("edName")->Text(), c.value);
    }
  }
  EXPECT_NE(d.Html().find("maxlength=\"5\""), std::string::npos);
}

TEST_F(LimitsTest, ADatabaseErrorShowsAPlainMessageAndTheLogKeepsTheDetail) {
  TIWTestDriver d(server);
  d.Start();
  const std::string detail =
      "people: could not connect to server: No such file or directory (host=/run/postgresql)";
  d.Run([&] {
    d.ActiveForm<TGalleryForm>()->People->SetBeforePost(
        [detail](TDataSet*) { throw EDatabaseError(detail); });
  });
  d.Click("btPost");
  EXPECT_EQ(d.PageMessage(), "The server could not complete the request.");
  EXPECT_EQ(d.Html().find("/run/postgresql"), std::string::npos);
  bool logged = false;
  for (const auto& l : log) logged |= l.find(detail) != std::string::npos;
  EXPECT_TRUE(logged);
  // Other errors are the handler's own words, as before.
  d.Click("btFail");
  EXPECT_EQ(d.PageMessage(), "Something went wrong");
}

TEST(LogEscape, NoTextCanStartALineOrPassForAnEscape) {
  struct Case {
    const char* what;
    std::string text;
    std::string logged;
  } cases[] = {
      {"plain", "GET / 200", "GET / 200"},
      {"CR LF", "alice\r\nGET /admin 200", "alice\\r\\nGET /admin 200"},
      {"tab and NUL", std::string("a\tb\0c", 5), "a\\tb\\x00c"},
      {"backslash", "a\\nb", "a\\\\nb"},
      {"ESC", "\x1B[31mred", "\\x1B[31mred"},
      {"accented text kept", "J\xC3\xBCrgen", "J\xC3\xBCrgen"},
      {"U+202E", "abc\xE2\x80\xAEtxt", "abc\\u{202E}txt"},
      {"U+2028",
       "a\xE2\x80\xA8"
       "b",
       "a\\u{2028}b"},
      {"C1 NEL",
       "a\xC2\x85"
       "b",
       "a\\u{0085}b"},
      {"invalid UTF-8", "a\xFF\xC3", "a\\xFF\\xC3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IWLogEscape(c.text), c.logged);
  }
  EXPECT_EQ(IWLogEscape(std::string(10, 'a'), 4), "aaaa...[6 bytes more]");
}

TEST(ServerLog, LinesAreEscapedAndWrittenWholeOneAtATime) {
  TIWServerController server;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::string> lines;
  server.SetLogSink([&](const std::string& l) {
    if (++inside > 1) overlapped = true;
    lines.push_back(l);  // unguarded on purpose: the controller must serialise the sink
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    --inside;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) server.Log("thread " + std::to_string(t) + "\nforged line");
    });
  for (auto& th : threads) th.join();
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(lines.size(), 100u);
  for (const auto& l : lines) EXPECT_EQ(l.find('\n'), std::string::npos) << l;
}

}  // namespace
