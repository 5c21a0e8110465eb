// SPDX-License-Identifier: Apache-2.0
// File uploads and downloads: the multipart reader, the upload's own size limit on the real
// server, the gate's checks of an upload (as for an event, then the files' kinds), and the
// one-time downloads of a session.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <kalvo/platform/web/FileUpload.h>
#include <kalvo/platform/web/HttpServer.h>
#include <kalvo/platform/web/Multipart.h>
#include <kalvo/platform/web/TestDriver.h>
#include <kalvo/platform/web/Web.h>
#include <kalvo/platform/web/server/HttpRequest.h>

using nlohmann::json;

namespace {

namespace asio = boost::asio;

// --- the multipart reader

const std::string kB = "XyZ";

std::string Part(const std::string& headers, const std::string& data) {
  return "--" + kB + "\r\n" + headers + "\r\n\r\n" + data + "\r\n";
}

TEST(Multipart, PartsAreReadWithTheirNamesFileNamesAndTypes) {
  const std::string body =
      "preamble\r\n" + Part("Content-Disposition: form-data; name=\"event\"", "{\"a\":1}") +
      Part(
          "Content-Disposition: form-data; name=\"file\"; filename=\"C:\\\\dir\\\\users.csv\"\r\n"
          "Content-Type: Text/CSV; charset=utf-8",
          "a,b\r\n--XyY\r\n") +
      Part("content-disposition: FORM-DATA; filename=\"x \\\"q\\\".csv\"; name=file", "") + "--" +
      kB + "--\r\nepilogue";
  std::vector<TIWFormPart> parts;
  std::string error;
  ASSERT_TRUE(IWParseMultipart(body, kB, parts, error)) << error;
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].Name, "event");
  EXPECT_FALSE(parts[0].IsFile);
  EXPECT_EQ(parts[0].Data, "{\"a\":1}");
  EXPECT_EQ(parts[1].Name, "file");
  EXPECT_TRUE(parts[1].IsFile);
  EXPECT_EQ(parts[1].FileName, "users.csv");  // the path a browser may send is dropped
  EXPECT_EQ(parts[1].ContentType, "text/csv");
  EXPECT_EQ(parts[1].Data, "a,b\r\n--XyY\r\n");
  EXPECT_EQ(parts[2].FileName, "x \"q\".csv");
  EXPECT_EQ(parts[2].Data, "");
}

TEST(Multipart, AMalformedBodyIsRefusedWithItsReasonAndNoParts) {
  const std::string ok = Part("Content-Disposition: form-data; name=\"a\"", "1");
  std::string many;
  for (std::size_t i = 0; i <= kMaxParts; ++i) many += ok;
  struct Case {
    const char* what;
    std::string body;
    const char* error;
  } cases[] = {
      {"no boundary at all", "hello", "no boundary in the body"},
      {"no closing boundary",
       ok + "--" + kB + "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\nx",
       "a part without its closing boundary"},
      {"garbage after a boundary", "--" + kB + "junk\r\n", "a boundary not followed by a line end"},
      {"a part without headers' end", "--" + kB + "\r\nContent-Disposition: form-data; name=\"a\"",
       "a part without a body"},
      {"no disposition", Part("Content-Type: text/csv", "x") + "--" + kB + "--",
       "a part without Content-Disposition"},
      {"another disposition",
       Part("Content-Disposition: attachment; name=\"a\"", "x") + "--" + kB + "--",
       "a part that is not form-data"},
      {"no name",
       Part("Content-Disposition: form-data; filename=\"a.csv\"", "x") + "--" + kB + "--",
       "a part without a name"},
      {"a header line without a colon",
       Part("Content-Disposition form-data", "x") + "--" + kB + "--",
       "a part header without a colon"},
      {"header over the cap",
       Part("Content-Disposition: form-data; name=\"" + std::string(kMaxPartHeader, 'n') + "\"",
            "x") +
           "--" + kB + "--",
       "a part header too long"},
      {"too many parts", many + "--" + kB + "--", "too many parts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TIWFormPart> parts{TIWFormPart{}};
    std::string error;
    EXPECT_FALSE(IWParseMultipart(c.body, kB, parts, error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(parts.empty());
  }
}

TEST(Multipart, TheBoundaryComesFromAFormDataContentTypeOnly) {
  EXPECT_EQ(IWMultipartBoundary("multipart/form-data; boundary=----abc"), "----abc");
  EXPECT_EQ(IWMultipartBoundary("Multipart/Form-Data; charset=x; boundary=\"q r\""), "q r");
  EXPECT_EQ(IWMultipartBoundary("multipart/mixed; boundary=abc"), "");
  EXPECT_EQ(IWMultipartBoundary("application/json"), "");
  EXPECT_EQ(IWMultipartBoundary("multipart/form-data"), "");
  EXPECT_EQ(IWMultipartBoundary("multipart/form-data; boundary=" + std::string(71, 'b')), "");
}

// --- the upload's size limit, on the real server

std::string Exchange(int port, const std::string& request) {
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

TEST(UploadLimit, AnUploadHasItsOwnLimitAndItsRefusalSaysIt) {
  TIWHttpLimits limits;
  limits.BodyLimit = 1024;
  limits.UploadLimit = 64 * 1024;
  TIWHttpServer http(
      [](const TWebRequest& r) {
        TWebResponse a;
        a.Headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        a.Body = "read " + std::to_string(r.Body.size());
        return a;
      },
      "127.0.0.1", 0, limits);
  const int port = http.Start();
  auto post = [](const std::string& target, std::size_t n) {
    return "POST " + target +
           " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " + std::to_string(n) +
           "\r\n\r\n" + std::string(n, 'x');
  };
  auto chunked = [](const std::string& target, std::size_t n) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    return "POST " + target +
           " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n" +
           size + std::string(n, 'x') + "\r\n0\r\n\r\n";
  };
  const std::string tooLargeUpload = "The upload is too large: the limit is 65536 bytes.";
  struct Case {
    const char* what;
    std::string request;
    const char* status;
    std::string body;  // the answer ends with it
  } cases[] = {
      {"an upload over the body limit", post("/$/upload", 8000), "HTTP/1.1 200 OK", "read 8000"},
      {"an upload at its limit", post("/$/upload", 64 * 1024), "HTTP/1.1 200 OK", "read 65536"},
      {"an upload over its limit", post("/$/upload", 64 * 1024 + 1),
       "HTTP/1.1 413 Payload Too Large", tooLargeUpload},
      {"a chunked upload over its limit", chunked("/$/upload", 64 * 1024 + 1),
       "HTTP/1.1 413 Payload Too Large", tooLargeUpload},
      {"an event of an upload's size", post("/$/event", 8000), "HTTP/1.1 413 Payload Too Large",
       "Payload too large"},
      {"a chunked event of an upload's size", chunked("/$/event", 8000),
       "HTTP/1.1 413 Payload Too Large", "Payload too large"},
      {"an upload's address with a query", post("/$/upload?x=1", 8000), "HTTP/1.1 200 OK",
       "read 8000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string a = Exchange(port, c.request);
    EXPECT_EQ(a.substr(0, a.find("\r\n")), c.status);
    ASSERT_GE(a.size(), c.body.size());
    EXPECT_EQ(a.substr(a.size() - c.body.size()), c.body);
  }
  http.Stop();
}

TEST(UploadLimit, TheDefaultLimitIsSaidInMebibytes) {
  TIWHttpLimits limits;
  EXPECT_EQ(limits.UploadLimit, 16u * 1024 * 1024);
  EXPECT_EQ(kalvo::web::TooLargeText(true, limits),
            "The upload is too large: the limit is 16 MiB.");
  EXPECT_EQ(kalvo::web::TooLargeText(false, limits), "Payload too large");
}

// --- the gate

// A page with an upload control (CSV only), a button that offers a download, and a plain button.
class TUploadForm : public TIWAppForm {
 public:
  explicit TUploadForm(TComponent* AOwner) : TIWAppForm(AOwner) {
    SetName("UploadForm");
    up = new TIWFileUpload(this);
    up->SetName("upFiles");
    up->SetExtensions("csv");
    up->SetContentTypes("text/csv");
    up->SetOnUpload([this](TObject*, const std::vector<TIWFormPart>& files) {
      ++uploads;
      received = files;
    });
    bt = new TIWButton(this);
    bt->SetName("btOffer");
    bt->SetOnClick([this](TObject*) {
      WebApplication()->OfferDownload("report \"1\".csv", "text/csv; charset=utf-8", "a,b\r\n");
    });
  }
  TIWFileUpload* up = nullptr;
  TIWButton* bt = nullptr;
  int uploads = 0;
  std::vector<TIWFormPart> received;
};

class UploadGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.SetLogSink([this](const std::string& l) { log.push_back(l); });
    server.SetMainFormFactory([] { return new TUploadForm(nullptr); });
    driver.Start();
  }
  TUploadForm* Form() { return driver.ActiveForm<TUploadForm>(); }
  bool Logged(const std::string& start) {
    for (const auto& l : log)
      if (l.rfind(start, 0) == 0) return true;
    return false;
  }
  TIWServerController server;
  TIWTestDriver driver{server};
  std::vector<std::string> log;
};

const TIWTestDriver::TFile kUsers{"users.csv", "text/csv", "user_name\r\nalice\r\n"};

TEST_F(UploadGateTest, ChosenFilesReachTheHandler) {
  EXPECT_NE(driver.Html().find("<input type=\"file\" id=\"upFiles_input\" multiple "
                               "accept=\".csv,text/csv\">"),
            std::string::npos);
  driver.Upload("upFiles", {kUsers, {"groups.CSV", "text/csv", "g"}});
  EXPECT_EQ(driver.LastStatus(), 200);
  EXPECT_FALSE(driver.Refused());
  ASSERT_EQ(Form()->uploads, 1);
  ASSERT_EQ(Form()->received.size(), 2u);
  EXPECT_EQ(Form()->received[0].FileName, "users.csv");
  EXPECT_EQ(Form()->received[0].Data, "user_name\r\nalice\r\n");
  EXPECT_EQ(Form()->received[1].FileName, "groups.CSV");
}

TEST_F(UploadGateTest, FilesOfAnotherKindAreRefusedPlainly) {
  struct Case {
    const char* what;
    std::vector<TIWTestDriver::TFile> files;
    const char* message;
  } cases[] = {
      {"another extension",
       {kUsers, {"notes.txt", "text/csv", "x"}},
       "The file notes.txt was refused: only .csv files (text/csv) can be uploaded."},
      {"another type",
       {{"users.csv", "application/x-msdownload", "MZ"}},
       "The file users.csv was refused: only .csv files (text/csv) can be uploaded."},
      {"no file", {}, "No file was chosen."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    driver.Upload("upFiles", c.files);
    EXPECT_EQ(driver.LastStatus(), 200);
    EXPECT_EQ(driver.PageMessage(), c.message);
    EXPECT_EQ(Form()->uploads, 0);
  }
}

TEST_F(UploadGateTest, AnUploadIsCheckedLikeAnEvent) {
  const std::string boundary = "b0undary";
  auto body = [&](json ev) { return TIWTestDriver::MultipartBody(boundary, ev.dump(), {kUsers}); };
  struct Case {
    const char* what;
    std::function<std::string()> body;
    std::string origin = "<own>";
    int status;
    const char* logged;
  } cases[] = {
      {"a foreign origin", [&] { return body(driver.NextEventBody("upFiles", "upload")); },
       "http://evil.example", 403, ""},
      {"no origin", [&] { return body(driver.NextEventBody("upFiles", "upload")); }, "", 403, ""},
      {"a wrong token",
       [&] {
         json e = driver.NextEventBody("upFiles", "upload");
         e["csrf"] = std::string(64, '0');
         return body(e);
       },
       "<own>", 403, ""},
      {"files for a button", [&] { return body(driver.NextEventBody("btOffer", "click")); },
       "<own>", 200, "refused event: files with an event of another type"},
      {"files for a button as an upload",
       [&] { return body(driver.NextEventBody("btOffer", "upload")); }, "<own>", 200,
       "refused event: no upload handler on btOffer"},
      {"no event part",
       [&] {
         return "--" + boundary +
                "\r\nContent-Disposition: form-data; name=\"file\"; "
                "filename=\"a.csv\"\r\n\r\nx\r\n--" +
                boundary + "--";
       },
       "<own>", 400, ""},
      {"a malformed body", [&] { return std::string("not multipart"); }, "<own>", 400,
       "refused upload: no boundary in the body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    driver.PostUpload(c.body(), boundary, c.origin);
    EXPECT_EQ(driver.LastStatus(), c.status);
    if (*c.logged) {
      EXPECT_TRUE(Logged(c.logged));
    }
    EXPECT_EQ(Form()->uploads, 0);
  }
  // Hidden and disabled upload controls take nothing, as for any event.
  for (bool hide : {true, false}) {
    SCOPED_TRACE(hide ? "hidden" : "disabled");
    driver.Run([&] {
      Form()->up->SetVisible(!hide);
      Form()->up->SetEnabled(hide);
    });
    log.clear();
    driver.Upload("upFiles", {kUsers});
    EXPECT_TRUE(driver.Refused());
    EXPECT_TRUE(Logged(hide ? "refused event: hidden control upFiles"
                            : "refused event: disabled control upFiles"));
    EXPECT_EQ(Form()->uploads, 0);
  }
}

// An upload posted as a JSON event carries no files: it never reaches the handler.
TEST_F(UploadGateTest, AnUploadEventWithoutItsFilesIsRefused) {
  driver.Fire("upFiles", "upload");
  EXPECT_TRUE(driver.Refused());
  EXPECT_TRUE(Logged("refused event: an upload without its files"));
  EXPECT_EQ(Form()->uploads, 0);
}

// --- downloads

TEST_F(UploadGateTest, ADownloadIsTakenOnceBySessionItWasOfferedTo) {
  driver.Click("btOffer");
  ASSERT_EQ(driver.Downloads().size(), 1u);
  const std::string url = driver.Downloads()[0];
  EXPECT_EQ(url.rfind("/$/download?t=", 0), 0u);

  // Another browser's session does not get it, nor a request without a cookie.
  TIWTestDriver other(server);
  other.Start();
  EXPECT_EQ(other.Download(url).Status, 404);

  TWebResponse r = driver.Download(url);
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(r.Body, "a,b\r\n");
  auto header = [&](const char* name) {
    for (const auto& [k, v] : r.Headers)
      if (k == name) return v;
    return std::string();
  };
  EXPECT_EQ(header("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(header("Content-Disposition"), "attachment; filename=\"report__1_.csv\"");
  EXPECT_EQ(header("Cache-Control"), "no-store");
  // Once only; and a made-up token finds nothing.
  TWebResponse again = driver.Download(url);
  EXPECT_EQ(again.Status, 404);
  EXPECT_EQ(again.Body, "This download is no longer available.");
  EXPECT_EQ(driver.Download("/$/download?t=" + std::string(64, 'a')).Status, 404);
  EXPECT_EQ(driver.Download("/$/download").Status, 404);
}

TEST_F(UploadGateTest, OnlyTheLatestDownloadsAreKept) {
  std::vector<std::string> urls;
  for (std::size_t i = 0; i <= TIWApplication::kMaxDownloads; ++i) {
    driver.Click("btOffer");
    urls.push_back(driver.Downloads().at(0));
  }
  EXPECT_EQ(driver.Download(urls[0]).Status, 404);  // the oldest was dropped
  for (std::size_t i = 1; i < urls.size(); ++i) EXPECT_EQ(driver.Download(urls[i]).Status, 200);
}

}  // namespace
