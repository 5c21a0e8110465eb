// SPDX-License-Identifier: Apache-2.0
// The operator's side: probes that touch no session, the metrics' reach, log records that stay one
// line, and a drain that answers the requests in flight.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/web/Gallery.h"
#include <kalvo/platform/classes/Metrics.h>
#include <kalvo/platform/web/HttpServer.h>
#include <kalvo/platform/web/Operations.h>

namespace {

TWebRequest Get(const std::string& target, const std::string& peer = "127.0.0.1") {
  TWebRequest r;
  r.Method = "GET";
  r.Target = target;
  r.Headers["host"] = "127.0.0.1:8080";
  r.PeerAddress = peer;
  return r;
}

class OperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.SetLogSink([this](const std::string& l) { log.push_back(l); });
    server.SetMainFormFactory([] { return new TGalleryForm(nullptr); });
  }
  TIWServerController server;
  std::vector<std::string> log;
};

TEST_F(OperationsTest, ProbesAnswerWithoutASessionOrACookie) {
  server.SetInstanceName("a");
  struct Case {
    const char* target;
    int status;
    const char* body;  // "" when only the status counts
  } cases[] = {{"/healthz", 200, "ok\n"},
               {"/readyz", 200, "ready\n"},
               {"/metrics", 200, ""},
               {"/healthz?x=1", 200, "ok\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    TWebResponse r = server.Handle(Get(c.target));
    EXPECT_EQ(r.Status, c.status);
    if (*c.body) {
      EXPECT_EQ(r.Body, c.body);
    }
    EXPECT_EQ(r.Header("Set-Cookie"), "");
  }
  EXPECT_EQ(server.SessionCount(), 0);
  // Any Host: a probe names whatever address reached the server.
  TWebRequest other = Get("/healthz");
  other.Headers["host"] = "elsewhere.example";
  EXPECT_EQ(server.Handle(other).Status, 200);
  TWebRequest post = Get("/readyz");
  post.Method = "POST";
  EXPECT_EQ(server.Handle(post).Status, 405);
  EXPECT_EQ(server.SessionCount(), 0);
}

TEST_F(OperationsTest, ReadinessFollowsTheCheckAndTheDrain) {
  bool up = false;
  server.SetReadinessCheck([&] { return up; });
  struct Case {
    bool up, draining;
    int status;
    const char* body;
  } cases[] = {{false, false, 503, "database unavailable\n"},
               {true, false, 200, "ready\n"},
               {true, true, 503, "draining\n"},
               {false, true, 503, "draining\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.up ? "up" : "down") + (c.draining ? ", draining" : ""));
    up = c.up;
    server.SetDraining(c.draining);
    TWebResponse r = server.Handle(Get("/readyz"));
    EXPECT_EQ(r.Status, c.status);
    EXPECT_EQ(r.Body, c.body);
    // Liveness is another question: the process serves.
    EXPECT_EQ(server.Handle(Get("/healthz")).Status, 200);
  }
  server.SetReadinessCheck([]() -> bool { throw std::runtime_error("no driver"); });
  server.SetDraining(false);
  EXPECT_EQ(server.Handle(Get("/readyz")).Status, 503);
}

TEST_F(OperationsTest, MetricsAnswerOnlyTheAddressesAllowed) {
  server.AddTrustedProxy("127.0.0.1");
  struct Case {
    const char* what;
    std::string peer, forwardedFor;
    int status;
  } loopbackOnly[] = {{"loopback", "127.0.0.1", "", 200},
                      {"IPv6 loopback", "::1", "", 200},
                      {"another address", "10.0.0.7", "", 404},
                      // Through the proxy on loopback, the client is the one the proxy names.
                      {"a client through the proxy", "127.0.0.1", "203.0.113.9", 404}};
  for (const Case& c : loopbackOnly) {
    SCOPED_TRACE(c.what);
    TWebRequest r = Get("/metrics", c.peer);
    if (!c.forwardedFor.empty()) r.Headers["x-forwarded-for"] = c.forwardedFor;
    EXPECT_EQ(server.Handle(r).Status, c.status);
  }
  server.AddMetricsAddress("10.0.0.7");
  EXPECT_EQ(server.Handle(Get("/metrics", "10.0.0.7")).Status, 200);
  EXPECT_EQ(server.Handle(Get("/metrics", "127.0.0.1")).Status, 404);
}

TEST_F(OperationsTest, MetricsCountRequestsAndSessionsByKind) {
  const std::string page = IWMetricLabels({{"kind", "page"}, {"status", "200"}});
  const double before = IWMetricValue("kalvo_http_requests_total", page);
  TWebRequest r = Get("/");
  EXPECT_EQ(server.Handle(r).Status, 200);
  EXPECT_EQ(IWMetricValue("kalvo_http_requests_total", page), before + 1);
  const std::string text = server.Handle(Get("/metrics")).Body;
  EXPECT_NE(text.find("# TYPE kalvo_http_requests_total counter\n"), std::string::npos);
  EXPECT_NE(text.find("kalvo_sessions{kind=\"anonymous\"} 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("kalvo_sessions{kind=\"signed-in\"} 0\n"), std::string::npos);
  EXPECT_NE(text.find("kalvo_http_request_duration_seconds_bucket{kind=\"page\",le=\"0.005\"} "),
            std::string::npos);
  EXPECT_NE(text.find("kalvo_http_request_duration_seconds_count{kind=\"page\"} "),
            std::string::npos);
}

TEST(MetricLabels, AreEscaped) {
  EXPECT_EQ(IWMetricLabels({{"a", "x\"y\\z\nw"}, {"b", "1"}}), "{a=\"x\\\"y\\\\z\\nw\",b=\"1\"}");
  EXPECT_EQ(IWMetricLabels({}), "");
}

TEST(LogRecord, IsOneLineWhateverTheTextHolds) {
  TIWRequestContext request{"abc-1", "192.0.2.4", "event"};
  TIWRequestScope scope(request);
  TIWRequestOutcome outcome{500, "signed-in", 12.34, "POST", "/$/event"};
  const std::string reason =
      "could not connect to server: Connection refused\n\tIs the server running on \"host\"?\r\n";
  for (TIWLogFormat format : {TIWLogFormat::Text, TIWLogFormat::Json}) {
    SCOPED_TRACE(format == TIWLogFormat::Json ? "json" : "text");
    const std::string line = IWLogRecord(format, "error", "a", reason, &outcome);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    if (format == TIWLogFormat::Json) {
      const auto j = nlohmann::json::parse(line);
      EXPECT_EQ(j["level"], "error");
      EXPECT_EQ(j["instance"], "a");
      EXPECT_EQ(j["request"], "abc-1");
      EXPECT_EQ(j["client"], "192.0.2.4");
      EXPECT_EQ(j["kind"], "event");
      EXPECT_EQ(j["status"], 500);
      EXPECT_EQ(j["session"], "signed-in");
      EXPECT_EQ(j["ms"], 12.3);
      EXPECT_EQ(j["msg"],
                "could not connect to server: Connection refused\\n\\tIs the server running on "
                "\"host\"?\\r\\n");
      EXPECT_EQ(j["time"].get<std::string>().size(), 24u);  // 2027-01-02T17:00:00.000Z
      EXPECT_EQ(j["time"].get<std::string>().back(), 'Z');
    } else {
      EXPECT_NE(line.find(" error instance=a request=abc-1 client=192.0.2.4 kind=event "
                          "session=signed-in status=500 ms=12.3 msg=\"could not connect"),
                std::string::npos)
          << line;
    }
  }
}

TEST(LogRecord, OutsideARequestNamesNone) {
  const auto j = nlohmann::json::parse(IWLogRecord(TIWLogFormat::Json, "info", "", "started"));
  EXPECT_TRUE(j["request"].is_null());
  EXPECT_EQ(j["msg"], "started");
}

TEST(RequestId, APlainTokenOnly) {
  EXPECT_EQ(IWPlainRequestId("0123abcdef-XYZ"), "0123abcdef-XYZ");
  for (const char* bad : {"", "a b", "a\nb", "a\"b", "a=b"}) EXPECT_EQ(IWPlainRequestId(bad), "");
  EXPECT_EQ(IWPlainRequestId(std::string(65, 'a')), "");
  EXPECT_NE(IWNewRequestId(), IWNewRequestId());
}

// A handler that holds the request until told: the drain must wait for it and send its answer.
TEST(Drain, AnswersTheRequestInFlightThenRefusesNewConnections) {
  namespace asio = boost::asio;
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  TIWHttpServer http(
      [&](const TWebRequest&) {
        entered.set_value();
        released.wait();
        TWebResponse r;
        r.Headers.emplace_back("Content-Type", "text/plain");
        r.Body = "saved";
        return r;
      },
      "127.0.0.1", 0);
  const int port = http.Start();
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  const asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"),
                                   static_cast<unsigned short>(port));
  s.connect(at);
  asio::write(
      s, asio::buffer(std::string("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n")));
  entered.get_future().wait();
  EXPECT_EQ(http.InFlight(), 1);
  auto drained = std::async(std::launch::async, [&] {
    return http.Drain({std::chrono::milliseconds(100), std::chrono::seconds(10), {}});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // past the grace
  asio::ip::tcp::socket late(io);
  boost::system::error_code ec;
  late.connect(at, ec);
  EXPECT_EQ(ec, asio::error::connection_refused);
  EXPECT_EQ(drained.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  release.set_value();
  std::string answer;
  char buf[4096];
  for (;;) {
    const std::size_t n = s.read_some(asio::buffer(buf), ec);
    answer.append(buf, n);
    if (ec) break;
  }
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos);
  EXPECT_EQ(answer.substr(answer.size() - 5), "saved");
  EXPECT_EQ(drained.get(), 1);
}

// A proxy connects to send a request at once; when its request is still on the way as the grace
// ends, the connection must be read and answered, not closed under it (the proxy then sees a
// reset and, for an event, cannot know whether it was saved).
TEST(Drain, AnswersAFirstRequestStillOnItsWayWhenTheGraceEnds) {
  namespace asio = boost::asio;
  TIWHttpServer http(
      [](const TWebRequest&) {
        TWebResponse r;
        r.Headers.emplace_back("Content-Type", "text/plain");
        r.Body = "saved";
        return r;
      },
      "127.0.0.1", 0);
  const int port = http.Start();
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  s.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                    static_cast<unsigned short>(port)));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // taken in, nothing sent yet
  auto drained = std::async(std::launch::async, [&] {
    return http.Drain({std::chrono::milliseconds(100), std::chrono::seconds(10), {}});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past the grace
  boost::system::error_code ec;
  asio::write(
      s, asio::buffer(std::string("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n")), ec);
  std::string answer;
  char buf[4096];
  while (!ec) {
    const std::size_t n = s.read_some(asio::buffer(buf), ec);
    answer.append(buf, n);
  }
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos);
  EXPECT_EQ(drained.get(), 1);
}

}  // namespace
