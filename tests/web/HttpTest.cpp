// HTTP on the real server, on a loopback port: framing limits, methods, headers.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include "platform/web/HttpServer.h"
#include "tests/web/Gallery.h"

namespace {

namespace asio = boost::asio;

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
        "Content-Security-Policy: script-src 'self'; object-src 'none'; base-uri 'none'; "
        "frame-ancestors 'none'\r\n",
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
    EXPECT_EQ(StatusLine(Exchange(c.request)), c.status);
  }
  EXPECT_EQ(server.SessionCount(), 0);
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
