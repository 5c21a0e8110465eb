// SPDX-License-Identifier: Apache-2.0
// The administration page's Execute and first render on a large SQLite security model, against
// just reading the same rows through the dataset layer. Prints the two ratios the page is held to:
// page / reading at full size (goal <= 3), and full size / a tenth (goal <= 11, i.e. linear).
// Also one keystroke in the users tree's filter box at full size, the whole request with the
// answer's render (goal <= 50 ms server time).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/admin/ModelData.h"
#include "bench/admin/PageBench.h"
#include <kalvo/admin/internal/TreeFilter.h>
#include <kalvo/admin/internal/uIWSecDlgForm.h>
#include <kalvo/admin/uIWSecDlg.h>
#include <kalvo/platform/web/TestDriver.h>

namespace {

using kalvo::bench::Accepted;
using kalvo::bench::EventRequest;
using kalvo::bench::ExecuteAndRender;
using kalvo::bench::kFull;
using kalvo::bench::MakeDatabase;
using kalvo::bench::ReadRows;
using kalvo::bench::TBrowser;
using kalvo::bench::TSession;

// The four refreshes alone (the trees built, no HTML), to tell building from rendering.
void RefreshOnly(benchmark::State& state, const std::string& path) {
  TSession s(path);
  TBrowser b;
  TIWTestDriver& driver = b.Driver;
  driver.Run([&] { s.Dialog->Execute(); });
  auto* page = driver.ActiveForm<TIWSecDlgForm>();
  for (auto _ : state) {
    driver.Run([&] {
      page->RefreshUsers();
      page->RefreshGroups();
      page->RefreshPermissions();
      page->RefreshMembership();
    });
    benchmark::DoNotOptimize(page->tvUsers->Count());
  }
}

// One key-up in the users tree's filter box, as the server sees it: the event request handled
// (gate, values, filter, the answer rendered and written) without the test driver's reading of
// the answer. Two texts take turns, so that every key-up filters afresh.
void FilterKeystroke(benchmark::State& state, const std::string& path) {
  TSession s(path);
  TBrowser b;
  TIWTestDriver& driver = b.Driver;
  driver.Run([&] { s.Dialog->Execute(); });
  driver.Render();
  TWebRequest r = EventRequest(driver);
  nlohmann::json body = driver.NextEventBody("edFilterUsers", "keyup");
  const char* texts[] = {"user12", "user1"};
  int turn = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    body["values"]["edFilterUsers"] = texts[turn ^= 1];
    r.Body = body.dump();
    const TWebResponse answer = b.Server.Handle(r);
    bytes = answer.Body.size();
    if (!Accepted(answer)) {
      state.SkipWithError("the key-up was not answered");
      break;
    }
    body["seq"] = body["seq"].get<long long>() + 1;
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// The filter alone on the users tree (no event, no render), to tell filtering from answering.
void FilterOnly(benchmark::State& state, const std::string& path) {
  TSession s(path);
  TBrowser b;
  TIWTestDriver& driver = b.Driver;
  driver.Run([&] { s.Dialog->Execute(); });
  auto* page = driver.ActiveForm<TIWSecDlgForm>();
  driver.Render();
  const char* texts[] = {"user12", "user1"};
  int turn = 0;
  for (auto _ : state) {
    kalvo::admin::FilterTree(page->tvUsers, texts[turn ^= 1]);
    benchmark::DoNotOptimize(page->tvUsers->Items(0)->FilteredOut());
  }
}

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) Times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> Times;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string full = MakeDatabase(kFull, "full");
  const std::string tenth = MakeDatabase(kFull.Scaled(10), "tenth");
  benchmark::RegisterBenchmark("ReadRows/full", ReadRows, full)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ExecuteAndRender/full", ExecuteAndRender, full)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("RefreshOnly/full", RefreshOnly, full)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("FilterKeystroke/full", FilterKeystroke, full)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("FilterOnly/full", FilterOnly, full)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ReadRows/tenth", ReadRows, tenth)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ExecuteAndRender/tenth", ExecuteAndRender, tenth)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.Times;
  if (t.count("ExecuteAndRender/full") && t.count("ReadRows/full") &&
      t.count("ExecuteAndRender/tenth")) {
    std::printf("page / reading rows at full size: %.2f (goal <= 3)\n",
                t["ExecuteAndRender/full"] / t["ReadRows/full"]);
    std::printf("page at full size / at a tenth:   %.2f (goal <= 11)\n",
                t["ExecuteAndRender/full"] / t["ExecuteAndRender/tenth"]);
  }
  if (t.count("FilterKeystroke/full"))
    std::printf("filter keystroke at 10,000 users: %.1f ms (goal <= 50)\n",
                t["FilterKeystroke/full"]);
  for (const std::string& p : {full, tenth}) kalvo::bench::RemoveDatabase(p);
  benchmark::Shutdown();
  return 0;
}
