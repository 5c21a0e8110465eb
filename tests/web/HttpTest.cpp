// SPDX-License-Identifier: Apache-2.0
// HTTP on the real server, on a loopback port: framing limits, methods, headers.
#include <gtest/gtest.h>
#include <sched.h>

#include <array>
#include <boost/asio.hpp>
#include <condition_variable>
#include <thread>

#include "tests/web/Gallery.h"
#include <kalvo/platform/web/HttpServer.h>

namespace {

namespace asio = boost::asio;

std::string StatusLineOf(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n"));
}

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterGalleryFiles();
    server.SetPort(0);
    server.AddAllowedHost("x");  // the requests below name this host
    server.SetLogSink([](const std::string&) {});
    server.SetMainFormFactory([] { return new TGalleryForm(nullptr); });
    port = http.Start();
  }
  // Sends raw bytes and reads the whole answer (the server closes after it).
  std::string Exchange(const std::string& request) {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    boost::system::error_code ec;
    asio::write(s, asio::buffer(request), ec);
    std::string answer;
    char buf[4096];
    for (;;) {
      std::size_t n = s.read_some(asio::buffer(buf), ec);
      answer.append(buf, n);
      if (ec) break;
    }
    return answer;
  }
  static std::string StatusLine(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
  }
  TIWServerController server;
  TIWHttpServer http{server};
  int port = 0;
};

TEST_F(HttpTest, APageCarriesTheSecurityHeadersAndTheSessionCookie) {
  std::string a = Exchange("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusLine(a), "HTTP/1.1 200 OK");
  for (const char* h :
       {"Content-Type: text/html; charset=utf-8\r\n",
        "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self' "
        "'unsafe-inline'; img-src 'self'; connect-src 'self'; form-action 'self'; "
        "object-src 'none'; base-uri 'none'; frame-ancestors 'none'\r\n",
        "X-Content-Type-Options: nosniff\r\n", "Referrer-Policy: no-referrer\r\n",
        "Cache-Control: no-store\r\n", "; Path=/; HttpOnly; SameSite=Strict\r\n"}) {
    SCOPED_TRACE(h);
    EXPECT_NE(a.find(h), std::string::npos);
  }
  EXPECT_NE(a.find("Set-Cookie: IWSESSION="), std::string::npos);
  EXPECT_NE(a.find("<title>Gallery</title>"), std::string::npos);
}

TEST_F(HttpTest, InternalFilesAreServedByExactURL) {
  struct Case {
    const char* target;
    const char* status;
    const char* type;
  } cases[] = {
      {"/files/iw.js", "HTTP/1.1 200 OK", "Content-Type: text/javascript; charset=utf-8"},
      {"/files/iw.css", "HTTP/1.1 200 OK", "Content-Type: text/css; charset=utf-8"},
      {"/files/gallery.gif", "HTTP/1.1 200 OK", "Content-Type: image/gif"},
      {"/files/../CMakeLists.txt", "HTTP/1.1 404 Not Found", ""},
      {"/files/GALLERY.gif", "HTTP/1.1 404 Not Found", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::string a = Exchange(std::string("GET ") + c.target +
                             " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(StatusLine(a), c.status);
    EXPECT_NE(a.find(c.type), std::string::npos);
    EXPECT_EQ(a.find("Set-Cookie"), std::string::npos);
  }
}

// A site's icon is an internal file too, at the address browsers ask for without being told.
TEST_F(HttpTest, TheSiteIconIsServedFromTheInternalFilesOnceRegistered) {
  const std::string get = "GET /favicon.ico HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  if (!TIWServerController::FindInternalFile("/favicon.ico")) {
    EXPECT_EQ(StatusLine(Exchange(get)), "HTTP/1.1 404 Not Found");
  }
  TIWServerController::AddInternalFile("IW_GFX_gallery", "/favicon.ico");
  std::string a = Exchange(get);
  EXPECT_EQ(StatusLine(a), "HTTP/1.1 200 OK");
  EXPECT_NE(a.find("Content-Type: image/x-icon"), std::string::npos);
  EXPECT_EQ(a.find("Set-Cookie"), std::string::npos);  // no session for it
}

TEST_F(HttpTest, FramingAndMethodErrorsAreRefused) {
  std::string big(300 * 1024, 'x');
  char chunkHeader[32];
  std::snprintf(chunkHeader, sizeof chunkHeader, "%zx\r\n", big.size());
  struct Case {
    const char* what;
    std::string request;
    const char* status;
  } cases[] = {
      {"body over the limit",
       "POST /$/event HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(big.size()) +
           "\r\n\r\n" + big,
       "HTTP/1.1 413 Payload Too Large"},
      {"chunked body over the limit",
       "POST /$/event HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
           std::string(chunkHeader) + big + "\r\n0\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"both Transfer-Encoding and Content-Length",
       "POST /$/event HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: "
       "chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"a transfer coding other than chunked",
       "POST /$/event HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"PUT", "PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed"},
      {"DELETE", "DELETE / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"header over 8 KiB",
       "GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"garbage", "HELLO\r\n\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string a = Exchange(c.request);
    EXPECT_EQ(StatusLine(a), c.status);
    // Error answers carry the same security headers as pages.
    for (const char* h :
         {"Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self' "
          "'unsafe-inline'; img-src 'self'; connect-src 'self'; form-action 'self'; "
          "object-src 'none'; base-uri 'none'; frame-ancestors 'none'\r\n",
          "X-Content-Type-Options: nosniff\r\n", "Referrer-Policy: no-referrer\r\n",
          "Cache-Control: no-store\r\n"}) {
      SCOPED_TRACE(h);
      EXPECT_NE(a.find(h), std::string::npos);
    }
  }
  EXPECT_EQ(server.SessionCount(), 0);
}

TEST_F(HttpTest, AForeignHostIsMisdirected) {
  std::string a = Exchange("GET / HTTP/1.1\r\nHost: rebound.example:" + std::to_string(port) +
                           "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusLine(a), "HTTP/1.1 421 Misdirected Request");
  EXPECT_NE(a.find("Referrer-Policy: no-referrer\r\n"), std::string::npos);
  // The bound port is what the default names are compared with.
  a = Exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusLine(a), "HTTP/1.1 200 OK");
  EXPECT_EQ(server.SessionCount(), 1);
}

// Connects, sends one request and reads one answer with a deadline; "" when none came in time.
std::string AskWithin(int port, const std::string& request, std::chrono::seconds limit) {
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  asio::write(s, asio::buffer(request));
  std::string answer;
  auto buf = std::make_shared<std::array<char, 4096>>();
  std::function<void(boost::system::error_code, std::size_t)> onRead =
      [&](boost::system::error_code ec, std::size_t n) {
        answer.append(buf->data(), n);
        if (!ec) s.async_read_some(asio::buffer(*buf), onRead);
      };
  s.async_read_some(asio::buffer(*buf), onRead);
  io.run_for(limit);
  return answer;
}

TEST(HttpWorkers, AStaticFileIsAnsweredWhileEveryWorkerWaits) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> waiting{0};
  TIWHttpLimits limits;
  limits.Threads = 1;
  limits.Workers = 2;
  TIWHttpServer http(
      [&](const TWebRequest& r) {
        TWebResponse a;
        a.Headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        if (r.Target == "/slow") {
          ++waiting;
          std::unique_lock lock(m);
          cv.wait(lock, [&] { return release; });  // a writer on a locked database
        }
        a.Body = r.Target;
        return a;
      },
      "127.0.0.1", 0, limits,
      [](const TWebRequest& r) { return r.Target.rfind("/files/", 0) == 0; });
  const int port = http.Start();
  std::vector<std::thread> slow;
  for (int i = 0; i < 2; ++i)
    slow.emplace_back([port] {
      AskWithin(port, "GET /slow HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                std::chrono::seconds(30));
    });
  // Both workers are held. (With handlers on the I/O thread, the first one held that thread and
  // the second was never read: the deadline keeps such a server from hanging the test.)
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (waiting.load() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(waiting.load(), 2);
  std::string a =
      AskWithin(port, "GET /files/iw.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                std::chrono::seconds(10));
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  for (auto& t : slow) t.join();
  EXPECT_EQ(StatusLineOf(a), "HTTP/1.1 200 OK");
  EXPECT_NE(a.find("/files/iw.css"), std::string::npos);
}

// The pools are sized from the cores this process may run on, not from the machine's: pinned to
// one core, the count is one.
TEST(HttpWorkers, TheCoreCountFollowsTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(IWAvailableCores(), CPU_COUNT(&all));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int pinned = IWAvailableCores();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(pinned, 1);
}

TEST(HttpLimits, ConnectionsPerClientAddressAreCapped) {
  TIWHttpLimits limits;
  limits.MaxConnectionsPerAddress = 2;
  TIWHttpServer http(
      [](const TWebRequest& r) {
        TWebResponse a;
        a.Headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        a.Body = r.PeerAddress;
        return a;
      },
      "127.0.0.1", 0, limits);
  const int port = http.Start();
  asio::io_context io;
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> open;
  // Keep-alive requests, so that each connection is surely accepted and counted.
  auto connect = [&]() -> std::string {
    auto s = std::make_unique<asio::ip::tcp::socket>(io);
    s->connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    boost::system::error_code ec;
    asio::write(*s, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\n")), ec);
    char buf[1024];
    std::size_t n = s->read_some(asio::buffer(buf), ec);
    open.push_back(std::move(s));
    return std::string(buf, ec && n == 0 ? 0 : n);
  };
  std::string first = connect();
  EXPECT_EQ(StatusLineOf(first), "HTTP/1.1 200 OK");
  EXPECT_NE(first.find("127.0.0.1"), std::string::npos);  // the handler saw the peer address
  EXPECT_EQ(StatusLineOf(connect()), "HTTP/1.1 200 OK");
  EXPECT_EQ(connect(), "");  // the third is closed unanswered
  open.front()->close();
  open.erase(open.begin());
  // The server notices the close on its next read; try until the place is free again.
  std::string again;
  for (int i = 0; i < 200 && again.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    again = connect();
    if (again.empty()) open.pop_back();
  }
  EXPECT_EQ(StatusLineOf(again), "HTTP/1.1 200 OK");
}

// A server that answers every request with its target, for the connection tests.
std::unique_ptr<TIWHttpServer> EchoServer(const TIWHttpLimits& limits) {
  return std::make_unique<TIWHttpServer>(
      [](const TWebRequest& r) {
        TWebResponse a;
        a.Headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        a.Body = r.Target;
        return a;
      },
      "127.0.0.1", 0, limits);
}

// True when the server closed the socket (a read ends) within `limit`.
bool ClosedWithin(asio::ip::tcp::socket& s, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  s.non_blocking(true);
  char buf[256];
  while (std::chrono::steady_clock::now() < end) {
    boost::system::error_code ec;
    s.read_some(asio::buffer(buf), ec);
    if (ec && ec != asio::error::would_block) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A client that sends a header line now and then never finishes its header: the header timeout,
// counted from its first byte, ends it, however long the body's read timeout is.
TEST(HttpLimits, AHeaderThatTricklesIsCutOffAtTheHeaderTimeout) {
  TIWHttpLimits limits;
  limits.HeaderTimeout = std::chrono::seconds(1);
  limits.ReadTimeout = std::chrono::seconds(30);
  limits.KeepAliveTimeout = std::chrono::seconds(30);
  auto http = EchoServer(limits);
  const int port = http->Start();
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  asio::write(s, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\n")));
  const auto t0 = std::chrono::steady_clock::now();
  bool closed = false;
  for (int i = 0; i < 20 && !closed; ++i) {  // a line every 200 ms, for 4 s at most
    boost::system::error_code ec;
    asio::write(s, asio::buffer(std::string("X-Slow: x\r\n")), ec);
    closed = ec || ClosedWithin(s, std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
}

// Between requests a connection may idle for the keep-alive timeout, longer than the header
// timeout: the next request's header is timed from its own first byte.
TEST(HttpLimits, AnIdleKeepAliveConnectionOutlastsTheHeaderTimeout) {
  TIWHttpLimits limits;
  limits.HeaderTimeout = std::chrono::seconds(1);
  limits.KeepAliveTimeout = std::chrono::seconds(30);
  auto http = EchoServer(limits);
  const int port = http->Start();
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  auto ask = [&](const std::string& target) {
    asio::write(s, asio::buffer("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    asio::streambuf answer;
    boost::system::error_code ec;
    asio::read_until(s, answer, target, ec);
    return std::string(asio::buffers_begin(answer.data()), asio::buffers_end(answer.data()));
  };
  EXPECT_EQ(StatusLineOf(ask("/first")), "HTTP/1.1 200 OK");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(StatusLineOf(ask("/second")), "HTTP/1.1 200 OK");
}

// At the cap on open connections a newcomer is served: the reader that has sent the least for the
// longest time is closed for it, not the newcomer (nor a connection that sent its request).
TEST(HttpLimits, AtTheConnectionCapTheLongestWaitingReaderMakesRoom) {
  TIWHttpLimits limits;
  limits.MaxConnections = 4;
  limits.MaxConnectionsPerAddress = 0;
  limits.HeaderTimeout = std::chrono::seconds(30);
  auto http = EchoServer(limits);
  const int port = http->Start();
  asio::io_context io;
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> slow;
  for (int i = 0; i < 4; ++i) {
    auto s = std::make_unique<asio::ip::tcp::socket>(io);
    s->connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    asio::write(*s, asio::buffer(std::string("GET /slow HTTP/1.1\r\n")));
    slow.push_back(std::move(s));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the first waits longest
  }
  std::string a = AskWithin(port, "GET /fresh HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                            std::chrono::seconds(5));
  EXPECT_EQ(StatusLineOf(a), "HTTP/1.1 200 OK");
  // Closed for it: the trickling reader that waited longest, and only that one.
  EXPECT_TRUE(ClosedWithin(*slow[0], std::chrono::seconds(2)));
  for (std::size_t i = 1; i < slow.size(); ++i) {
    SCOPED_TRACE("reader " + std::to_string(i));
    EXPECT_FALSE(ClosedWithin(*slow[i], std::chrono::milliseconds(100)));
  }
}

TEST_F(HttpTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  std::string a = Exchange(
      "GET /files/iw.css HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /files/iw.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::size_t first = a.find("HTTP/1.1 200 OK");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(a.find("HTTP/1.1 200 OK", first + 1), std::string::npos);
}

}  // namespace
