// SPDX-License-Identifier: Apache-2.0
// Bytes on the wire for the administration page over the model (10,000 users): the page
// and a click's answer as the server sends them to a browser that accepts gzip, against the same
// answers uncompressed, and the server time each costs with and without the compression.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/admin/ModelData.h"
#include "bench/admin/PageBench.h"
#include <kalvo/platform/web/TestDriver.h>
#include <kalvo/platform/web/TreeView.h>
#include <kalvo/platform/web/server/HttpCompression.h>

namespace {

using kalvo::bench::TBrowser;
using kalvo::bench::TSession;

// The model is made once for all the benchmarks of this program.
const std::string& Model() {
  static const std::string path = kalvo::bench::MakeDatabase(kalvo::bench::kFull, "wire");
  return path;
}

const char* const kBrowserAccepts = "gzip, deflate, br, zstd";

// GET / of the driver's session (the open administration page), as a browser sends it.
TWebRequest PageRequest(const TIWTestDriver& driver, bool compressed) {
  TWebRequest r;
  r.Method = "GET";
  r.Target = "/";
  r.Headers["host"] = "127.0.0.1:8080";
  r.Headers["cookie"] = std::string(kIWSessionCookie) + "=" + driver.SessionId();
  if (compressed) r.Headers["accept-encoding"] = kBrowserAccepts;
  return r;
}

// Arg 0: uncompressed, 1: gzip as a browser asks for it. The page is rendered again each time.
void BM_AdminPageOnTheWire(benchmark::State& state) {
  const bool compressed = state.range(0) == 1;
  TSession s(Model());
  TBrowser b;
  b.Driver.Run([&] { s.Dialog->Execute(); });
  b.Driver.Render();
  const TWebRequest r = PageRequest(b.Driver, compressed);
  std::size_t bytes = 0, html = 0;
  for (auto _ : state) {
    const TWebResponse a = b.Server.Handle(r);
    bytes = a.Body.size();
    if (a.Status != 200 || (compressed && a.Header("Content-Encoding") != "gzip")) {
      state.SkipWithError("the page was not answered as expected");
      break;
    }
    state.PauseTiming();
    html = compressed ? IWDecompress(a.Body, TIWContentCoding::Gzip).size() : bytes;
    state.ResumeTiming();
  }
  state.counters["html_bytes"] = static_cast<double>(html);
  state.counters["wire_bytes"] = static_cast<double>(bytes);
  std::printf("administration page, 10,000 users, %s: %zu bytes on the wire (%zu of HTML)\n",
              compressed ? "gzip" : "uncompressed", bytes, html);
}
BENCHMARK(BM_AdminPageOnTheWire)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// The compression alone of that page's HTML, as the answers are compressed.
void BM_CompressAdminPage(benchmark::State& state) {
  TSession s(Model());
  TBrowser b;
  b.Driver.Run([&] { s.Dialog->Execute(); });
  const std::string html = b.Driver.Render();
  std::size_t packed = 0;
  for (auto _ : state) {
    packed = IWCompress(html, TIWContentCoding::Gzip).size();
    benchmark::DoNotOptimize(packed);
  }
  state.counters["html_bytes"] = static_cast<double>(html.size());
  state.counters["wire_bytes"] = static_cast<double>(packed);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_CompressAdminPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// A click on a users tree item: the answer's bytes uncompressed (arg 0) and gzip (arg 1).
void BM_AdminClickOnTheWire(benchmark::State& state) {
  const bool compressed = state.range(0) == 1;
  const std::size_t bytes =
      kalvo::bench::ClickTreeItems(state, Model(), compressed ? kBrowserAccepts : "");
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  std::printf("tree item click, 10,000 users, %s: %zu bytes on the wire\n",
              compressed ? "gzip" : "uncompressed", bytes);
}
BENCHMARK(BM_AdminClickOnTheWire)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kalvo::bench::RemoveDatabase(Model());
  return 0;
}
