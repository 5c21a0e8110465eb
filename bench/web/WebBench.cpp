// SPDX-License-Identifier: Apache-2.0
// Speed of the web layer: rendering a large tree, one event round trip in-process, compressing a
// large page and a small answer, and events per second over HTTP with 64 sessions against the
// same server answering a fixed 200 (the limit).
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/asio.hpp>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/web/Gallery.h"
#include <kalvo/platform/web/HttpServer.h>
#include <kalvo/platform/web/TestDriver.h>
#include <kalvo/platform/web/server/HttpCompression.h>

namespace {

namespace asio = boost::asio;
using nlohmann::json;

struct TGallerySession {
  TIWServerController server;
  TIWTestDriver driver{server};
  TGallerySession() {
    server.SetLogSink([](const std::string&) {});
    server.SetMainFormFactory([] { return new TGalleryForm(nullptr); });
    driver.Start();
  }
};

void BM_RenderTree10000(benchmark::State& state) {
  TGallerySession s;
  s.driver.Run([&] {
    TIWTreeView* tv = s.driver.ActiveForm<TGalleryForm>()->tvItems;
    tv->Clear();
    TIWTreeViewItem* group = nullptr;
    for (int i = 0; i < 10000; ++i) {
      TIWTreeViewItem* it = tv->Add(i % 10 == 0 ? nullptr : group);
      if (i % 10 == 0) group = it;
      std::string name = "user" + std::to_string(i);
      it->SetCaption(HTMLEscape(name));
      it->Data()->Add(name);
      it->SetImages("/files/gallery.gif");
    }
  });
  std::size_t bytes = 0;
  for (auto _ : state) bytes = s.driver.Render().size();
  state.counters["html_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderTree10000)->Unit(benchmark::kMillisecond);

// The gallery's page with a tree of `items` items, as GET / answers it.
std::string GalleryPage(int items) {
  TGallerySession s;
  s.driver.Run([&] {
    TIWTreeView* tv = s.driver.ActiveForm<TGalleryForm>()->tvItems;
    tv->Clear();
    TIWTreeViewItem* group = nullptr;
    for (int i = 0; i < items; ++i) {
      TIWTreeViewItem* it = tv->Add(i % 10 == 0 ? nullptr : group);
      if (i % 10 == 0) group = it;
      std::string name = "user" + std::to_string(i);
      it->SetCaption(HTMLEscape(name));
      it->Data()->Add(name);
      it->SetImages("/files/gallery.gif");
    }
  });
  return s.driver.Render();
}

// Arg 0: as answers are compressed (gzip, level kIWAnswerLevel, in parts on every core, the
// token isolated); 1 and 6: one zlib stream on one thread at that level, for comparison.
void Compress(benchmark::State& state, const std::string& body) {
  const int how = static_cast<int>(state.range(0));
  std::size_t packed = 0;
  for (auto _ : state) {
    packed = how == 0 ? IWCompress(body, TIWContentCoding::Gzip).size()
                      : IWCompressPlain(body, TIWContentCoding::Gzip, how).size();
    benchmark::DoNotOptimize(packed);
  }
  state.counters["body_bytes"] = static_cast<double>(body.size());
  state.counters["wire_bytes"] = static_cast<double>(packed);
  state.counters["ratio"] = static_cast<double>(body.size()) / static_cast<double>(packed);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

// A page of about 6 MB (a tree of 20,000 items): goal a few milliseconds.
void BM_CompressLargePage(benchmark::State& state) {
  static const std::string page = GalleryPage(20000);
  Compress(state, page);
}
BENCHMARK(BM_CompressLargePage)
    ->Arg(0)
    ->Arg(1)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A small event answer: a click on the gallery, a few kilobytes of JSON.
void BM_CompressSmallAnswer(benchmark::State& state) {
  static const std::string answer = [] {
    TGallerySession s;
    s.driver.ClickItem("tvItems", 1);
    return s.driver.LastAnswer().dump();
  }();
  Compress(state, answer);
}
BENCHMARK(BM_CompressSmallAnswer)->Arg(0)->Arg(1)->Arg(6)->Unit(benchmark::kMicrosecond);

void BM_ClickRenderRoundTrip(benchmark::State& state) {
  TGallerySession s;
  for (auto _ : state) {
    s.driver.ClickItem("tvItems", 1);
    benchmark::DoNotOptimize(s.driver.Html().size());
  }
}
BENCHMARK(BM_ClickRenderRoundTrip)->Unit(benchmark::kMicrosecond);

// One client of the HTTP benchmark: its own session and keep-alive connection.
class TClient {
 public:
  TClient(int port) : FSocket(FIo) {
    FSocket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    FSocket.set_option(asio::ip::tcp::no_delay(true));
  }
  // GET / and read the session cookie, token, page and sequence from it.
  void Start() {
    std::string a = Exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    auto cookie = a.find("IWSESSION=");
    if (cookie != std::string::npos) FCookie = a.substr(cookie, 10 + 64);
    FCsrf = Attr(a, "data-csrf");
    FPage = std::atoll(Attr(a, "data-page").c_str());
    FSeq = std::atoll(Attr(a, "data-seq").c_str());
  }
  // One click event; true when answered with 200.
  bool Event() {
    json body{{"csrf", FCsrf},
              {"page", FPage},
              {"seq", ++FSeq},
              {"ev", {{"id", "btInSecond"}, {"type", "click"}}},
              {"values", json::object()}};
    std::string b = body.dump();
    std::string req =
        "POST /$/event HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://127.0.0.1\r\n"
        "Content-Type: application/json\r\nCookie: " +
        FCookie + "\r\nContent-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b;
    return Exchange(req).rfind("HTTP/1.1 200", 0) == 0;
  }
  // The origin check needs Host and Origin to agree; the port is part of both.
  void SetHost(int port) { FPort = port; }

 private:
  static std::string Attr(const std::string& html, const std::string& name) {
    auto i = html.find(name + "=\"");
    if (i == std::string::npos) return "";
    i += name.size() + 2;
    return html.substr(i, html.find('"', i) - i);
  }
  std::string Exchange(const std::string& req) {
    asio::write(FSocket, asio::buffer(req));
    std::string head;
    for (;;) {
      auto end = FBuffer.find("\r\n\r\n");
      if (end != std::string::npos) {
        head = FBuffer.substr(0, end + 4);
        FBuffer.erase(0, end + 4);
        break;
      }
      Read();
    }
    std::size_t length = 0;
    auto cl = head.find("Content-Length: ");
    if (cl == std::string::npos) cl = head.find("content-length: ");
    if (cl != std::string::npos) length = std::stoul(head.substr(cl + 16));
    while (FBuffer.size() < length) Read();
    std::string answer = head + FBuffer.substr(0, length);
    FBuffer.erase(0, length);
    return answer;
  }
  void Read() {
    char buf[65536];
    std::size_t n = FSocket.read_some(asio::buffer(buf));
    FBuffer.append(buf, n);
  }
  asio::io_context FIo;
  asio::ip::tcp::socket FSocket;
  std::string FBuffer, FCookie, FCsrf;
  long long FPage = 0, FSeq = 0;
  int FPort = 0;
};

// Events per second from 64 clients for `seconds` against a server on `port`.
double Throughput(int port, double seconds) {
  constexpr int kClients = 64;
  std::atomic<long long> done{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i)
    threads.emplace_back([&] {
      TClient c(port);
      c.Start();
      while (!stop.load(std::memory_order_relaxed))
        if (c.Event()) done.fetch_add(1, std::memory_order_relaxed);
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // warm up
  long long start = done.load();
  auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  long long end = done.load();
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  stop = true;
  for (auto& t : threads) t.join();
  return static_cast<double>(end - start) / elapsed;
}

void BM_HttpEvents64Sessions(benchmark::State& state) {
  RegisterGalleryFiles();
  double gate = 0, limit = 0;
  for (auto _ : state) {
    {
      TIWServerController server;
      server.SetPort(0);
      server.AddAllowedHost("127.0.0.1");  // the clients send the name without the port
      server.SetLogSink([](const std::string&) {});
      server.SetMainFormFactory([] { return new TGalleryForm(nullptr); });
      TIWHttpServer http(server);
      int port = http.Start();
      gate = Throughput(port, 2.0);
    }
    {
      // The same requests answered with a fixed 200 of about the same size: the limit.
      std::string fixed(2048, ' ');
      TIWHttpServer http(
          [&fixed](const TWebRequest&) {
            TWebResponse r;
            r.Headers.emplace_back("Content-Type", "application/json; charset=utf-8");
            r.Headers.emplace_back("Set-Cookie", "IWSESSION=" + std::string(64, 'a') + "; Path=/");
            r.Body = fixed;
            return r;
          },
          "127.0.0.1", 0);
      int port = http.Start();
      limit = Throughput(port, 2.0);
    }
  }
  state.counters["events_per_s"] = gate;
  state.counters["limit_per_s"] = limit;
  state.counters["ratio"] = limit > 0 ? gate / limit : 0;
  std::printf(
      "HTTP, 64 sessions: %.0f events/s through the gate, %.0f/s fixed 200, ratio %.2f "
      "(goal >= 0.5)\n",
      gate, limit, limit > 0 ? gate / limit : 0);
}
BENCHMARK(BM_HttpEvents64Sessions)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
