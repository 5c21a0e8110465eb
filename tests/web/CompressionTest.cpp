// SPDX-License-Identifier: Apache-2.0
// Compressed answers: the coding chosen from Accept-Encoding, the bodies on the real server
// (pages, internal files, small answers, HEAD), and the token kept out of the compression.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <random>
#include <thread>

#include "tests/web/Gallery.h"
#include <kalvo/platform/web/HttpServer.h>
#include <kalvo/platform/web/server/HttpCompression.h>

namespace {

namespace asio = boost::asio;
using Coding = TIWContentCoding;

TEST(Compression, TheCodingFollowsAcceptEncoding) {
  struct Case {
    const char* header;
    Coding want;
  } cases[] = {
      {"", Coding::Identity},
      {"gzip", Coding::Gzip},
      {"deflate", Coding::Deflate},
      {"gzip, deflate, br", Coding::Gzip},  // what browsers send
      {"deflate, gzip", Coding::Gzip},      // a tie goes to gzip
      {"GZip", Coding::Gzip},
      {"x-gzip", Coding::Gzip},
      {"br", Coding::Identity},
      {"identity", Coding::Identity},
      {"gzip;q=0, deflate", Coding::Deflate},
      {"gzip; q=0.000, deflate;q=0.1", Coding::Deflate},
      {"gzip;q=0, deflate;q=0", Coding::Identity},
      {"deflate;q=1, gzip;q=0.5", Coding::Deflate},
      {"gzip;q=0.001", Coding::Gzip},
      {"*", Coding::Gzip},
      {"*;q=0", Coding::Identity},
      {"*;q=0, deflate", Coding::Deflate},
      {"gzip;q=0, *", Coding::Deflate},
      {"gzip;q=2", Coding::Identity},  // malformed weight: as if not named
      {"gzip;q=0.5x, deflate", Coding::Deflate},
      {" gzip ; Q=0.8 ,deflate;q=0.9", Coding::Deflate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(IWChooseCoding(c.header), c.want);
  }
}

std::string Hex(std::mt19937& rng, int n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < n; ++i) s += digits[rng() % 16];
  return s;
}

// A page with the token and, further on, text the attacker chose (a name they typed, say).
std::string PageWith(const std::string& token, const std::string& reflected) {
  return "<!DOCTYPE html><html><head><title>Users</title></head><body class=\"iw-body\" "
         "data-csrf=\"" +
         token + "\" data-page=\"3\" data-seq=\"7\"><div id=\"IWForm\">" + std::string(2000, ' ') +
         "<span>No user named data-csrf=&quot;" + reflected + "</span></div></body></html>";
}

// Without isolation, a reflected guess that matches the token compresses to fewer bytes than a
// wrong one (the oracle); with it, every guess costs the same whatever it is.
TEST(Compression, TheTokenGivesNoSizeOracle) {
  std::mt19937 rng(17);
  const std::string token = Hex(rng, 64);
  for (Coding coding : {Coding::Gzip, Coding::Deflate}) {
    SCOPED_TRACE(IWCodingName(coding));
    const std::size_t rightPlain = IWCompressPlain(PageWith(token, token), coding, 1).size();
    const std::size_t right = IWCompress(PageWith(token, token), coding).size();
    for (int i = 0; i < 8; ++i) {
      const std::string wrong = Hex(rng, 64);
      EXPECT_GT(IWCompressPlain(PageWith(token, wrong), coding, 1).size(), rightPlain + 20);
      const std::size_t size = IWCompress(PageWith(token, wrong), coding).size();
      EXPECT_LE(size, right + 2);
      EXPECT_GE(size + 2, right);
    }
    // The token goes out as it is, in a stored block of its own.
    EXPECT_NE(IWCompress(PageWith(token, "x"), coding).find(token), std::string::npos);
  }
}

TEST(Compression, BodiesComeBackAsTheyWere) {
  std::mt19937 rng(5);
  std::string large;
  for (int i = 0; large.size() < 3 * 1024 * 1024; ++i) {
    large += "<div class=\"iw-tree-item\" id=\"tv" + std::to_string(i) + "\">user" +
             std::to_string(i % 10000) + "</div>";
    if (i % 20000 == 7) large += "{\"csrf\":\"" + Hex(rng, 64) + "\"}";
  }
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"empty", ""},
      {"short", "hello"},
      {"a secret at the very end", "data-csrf=\"0123"},
      {"a secret right at the start", "\"csrf\":\"abc\"" + std::string(5000, 'a')},
      {"several megabytes in parts, secrets among them", large},
  };
  for (const auto& c : cases) {
    for (Coding coding : {Coding::Gzip, Coding::Deflate}) {
      SCOPED_TRACE(std::string(c.what) + " " + IWCodingName(coding));
      const std::string packed = IWCompress(c.body, coding);
      EXPECT_EQ(IWDecompress(packed, coding), c.body);
      if (c.body.size() > 100000) {
        EXPECT_LT(packed.size(), c.body.size() / 2);
      }
    }
  }
  EXPECT_THROW(IWDecompress("not compressed", Coding::Gzip), Exception);
  EXPECT_THROW(IWDecompress(IWCompress(large, Coding::Gzip).substr(0, 1000), Coding::Gzip),
               Exception);
}

// Answers compressed on many threads at once share the helpers and each comes back whole.
TEST(Compression, ManyLargeBodiesAtOnceComeBackWhole) {
  std::vector<std::string> bodies;
  for (int t = 0; t < 6; ++t) {
    std::string b = "<body data-csrf=\"" + std::string(64, static_cast<char>('a' + t)) + "\">";
    for (int i = 0; b.size() < 1200 * 1024; ++i) b += "<li>item " + std::to_string(i * t) + "</li>";
    bodies.push_back(std::move(b));
  }
  std::vector<std::string> back(bodies.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < bodies.size(); ++t)
    threads.emplace_back([&, t] {
      const Coding coding = t % 2 ? Coding::Deflate : Coding::Gzip;
      back[t] = IWDecompress(IWCompress(bodies[t], coding), coding);
    });
  for (auto& t : threads) t.join();
  for (std::size_t t = 0; t < bodies.size(); ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(back[t], bodies[t]);
  }
}

// A token inside a JSON string (a page sent whole in an event answer) is kept out too.
TEST(Compression, ATokenInsideAJsonStringIsStoredToo) {
  const std::string token(64, 'f');
  const std::string body = R"({"ops":[{"op":"replace","html":"<body data-csrf=\")" + token +
                           R"(\">)" + std::string(3000, 'x') + token + R"("}]})";
  const std::string packed = IWCompress(body, Coding::Gzip);
  EXPECT_NE(packed.find(token), std::string::npos);
  EXPECT_EQ(IWDecompress(packed, Coding::Gzip), body);
}

// One answer off the wire: status line, headers (names as sent), body.
struct TAnswer {
  std::string Status, Head, Body;
  std::string Header(const std::string& name) const {
    const std::string key = "\r\n" + name + ": ";
    auto at = Head.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return Head.substr(at, Head.find("\r\n", at) - at);
  }
  bool Has(const std::string& name) const {
    return Head.find("\r\n" + name + ": ") != std::string::npos;
  }
};

class CompressionHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterGalleryFiles();
    server.SetPort(0);
    server.AddAllowedHost("x");
    server.SetLogSink([](const std::string&) {});
    server.SetMainFormFactory([] { return new TGalleryForm(nullptr); });
    port = http.Start();
  }
  TAnswer Ask(const std::string& method, const std::string& target,
              const std::string& acceptEncoding, const std::string& cookie = "") {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    if (!acceptEncoding.empty()) request += "Accept-Encoding: " + acceptEncoding + "\r\n";
    if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
    request += "\r\n";
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    asio::write(s, asio::buffer(request));
    std::string all;
    char buf[8192];
    boost::system::error_code ec;
    for (;;) {
      std::size_t n = s.read_some(asio::buffer(buf), ec);
      all.append(buf, n);
      if (ec) break;
    }
    TAnswer a;
    const auto end = all.find("\r\n\r\n");
    if (end == std::string::npos) return a;
    a.Status = all.substr(0, all.find("\r\n"));
    a.Head = all.substr(0, end + 2);
    a.Body = all.substr(end + 4);
    return a;
  }
  TIWServerController server;
  TIWHttpServer http{server};
  int port = 0;
};

Coding CodingOf(const TAnswer& a) {
  const std::string e = a.Header("Content-Encoding");
  return e == "gzip" ? Coding::Gzip : e == "deflate" ? Coding::Deflate : Coding::Identity;
}

TEST_F(CompressionHttp, InternalFilesComeInTheAcceptedCoding) {
  const std::string script(TIWServerController::FindInternalFile("/files/iw.js")->Data);
  struct Case {
    const char* accept;
    const char* encoding;
  } cases[] = {
      {"", ""},
      {"gzip, deflate, br", "gzip"},
      {"deflate", "deflate"},
      {"gzip;q=0, deflate", "deflate"},
      {"gzip;q=0, deflate;q=0", ""},
      {"br", ""},
  };
  std::size_t gzipSize = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accept);
    TAnswer a = Ask("GET", "/files/iw.js", c.accept);
    EXPECT_EQ(a.Status, "HTTP/1.1 200 OK");
    EXPECT_EQ(a.Header("Content-Encoding"), c.encoding);
    EXPECT_EQ(a.Header("Vary"), "Accept-Encoding");
    EXPECT_EQ(a.Header("Content-Length"), std::to_string(a.Body.size()));
    EXPECT_EQ(IWDecompress(a.Body, CodingOf(a)), script);
    if (std::string(c.encoding) == "gzip") {
      EXPECT_LT(a.Body.size(), script.size() / 2);
      gzipSize = a.Body.size();
    }
  }
  // Kept: the same bytes each time.
  EXPECT_EQ(Ask("GET", "/files/iw.js", "gzip").Body.size(), gzipSize);
}

TEST_F(CompressionHttp, APageIsCompressedWithItsTokenLeftAsItIs) {
  TAnswer plain = Ask("GET", "/", "");
  ASSERT_EQ(plain.Status, "HTTP/1.1 200 OK");
  EXPECT_FALSE(plain.Has("Content-Encoding"));
  EXPECT_EQ(plain.Header("Vary"), "Accept-Encoding");
  const std::string cookie =
      plain.Header("Set-Cookie").substr(0, plain.Header("Set-Cookie").find(';'));
  const auto at = plain.Body.find("data-csrf=\"") + 11;
  const std::string token = plain.Body.substr(at, plain.Body.find('"', at) - at);
  ASSERT_EQ(token.size(), 64u);

  for (const char* accept : {"gzip", "deflate"}) {
    SCOPED_TRACE(accept);
    TAnswer a = Ask("GET", "/", accept, cookie);
    ASSERT_EQ(a.Status, "HTTP/1.1 200 OK");
    EXPECT_EQ(a.Header("Content-Encoding"), accept);
    EXPECT_EQ(a.Header("Vary"), "Accept-Encoding");
    EXPECT_EQ(a.Header("Content-Length"), std::to_string(a.Body.size()));
    const std::string html = IWDecompress(a.Body, CodingOf(a));
    EXPECT_LT(a.Body.size(), html.size());
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("<title>Gallery</title>"), std::string::npos);
    EXPECT_NE(html.find("data-csrf=\"" + token + "\""), std::string::npos);
    EXPECT_EQ(html.substr(html.size() - 7), "</html>");
    EXPECT_NE(a.Body.find(token), std::string::npos);  // stored, not compressed
  }
  EXPECT_EQ(server.SessionCount(), 1);
}

TEST_F(CompressionHttp, SmallAndImageAnswersAreSentAsTheyAre) {
  struct Case {
    const char* target;
    const char* status;
    const char* vary;
  } cases[] = {
      {"/nowhere", "HTTP/1.1 404 Not Found", "Accept-Encoding"},  // a short text
      {"/files/gallery.gif", "HTTP/1.1 200 OK", ""},              // compressed already
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    TAnswer a = Ask("GET", c.target, "gzip, deflate");
    EXPECT_EQ(a.Status, c.status);
    EXPECT_FALSE(a.Has("Content-Encoding"));
    EXPECT_EQ(a.Header("Vary"), c.vary);
    EXPECT_EQ(a.Header("Content-Length"), std::to_string(a.Body.size()));
  }
  EXPECT_EQ(Ask("GET", "/nowhere", "gzip").Body, "Not found");
}

TEST_F(CompressionHttp, HeadGivesTheHeadersOfGetWithoutTheBody) {
  TAnswer get = Ask("GET", "/files/iw.js", "gzip");
  TAnswer head = Ask("HEAD", "/files/iw.js", "gzip");
  EXPECT_EQ(head.Status, "HTTP/1.1 200 OK");
  EXPECT_EQ(head.Header("Content-Encoding"), "gzip");
  EXPECT_EQ(head.Header("Vary"), "Accept-Encoding");
  EXPECT_EQ(head.Header("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(head.Header("Content-Length"), std::to_string(get.Body.size()));
  EXPECT_EQ(head.Body, "");
  TAnswer page = Ask("HEAD", "/", "");
  EXPECT_EQ(page.Status, "HTTP/1.1 200 OK");
  EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page.Header("Content-Length"), "0");
  EXPECT_EQ(page.Body, "");
  TAnswer put = Ask("PUT", "/", "");
  EXPECT_EQ(put.Status, "HTTP/1.1 405 Method Not Allowed");
  EXPECT_EQ(put.Header("Allow"), "GET, HEAD, POST");
}

}  // namespace
