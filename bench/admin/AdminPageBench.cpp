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

#include "admin/TreeFilter.h"
#include "admin/uIWSecDlg.h"
#include "admin/uIWSecDlgForm.h"
#include "bench/admin/ModelData.h"
#include "platform/web/TestDriver.h"

namespace {

using vexbench::kFull;
using vexbench::MakeDatabase;
using vexbench::TSession;

// Reads what the trees show: every row of the six tables, the fields the page reads.
void ReadRows(benchmark::State& state, const std::string& path) {
  TSession s(path);
  const std::pair<TSQLTable*, std::vector<const char*>> reads[] = {
      {s.Tables.Users, {"user_name"}},
      {s.Tables.UserPermissions, {"user_name", "permission_name"}},
      {s.Tables.Permissions, {"permission_name"}},
      {s.Tables.Groups, {"group_name"}},
      {s.Tables.GroupPermissions, {"group_name", "permission_name"}},
      {s.Tables.GroupMembers, {"user_name", "group_name"}}};
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const auto& [table, fields] : reads) {
      std::vector<TField*> f;
      for (const char* name : fields) f.push_back(table->FieldByName(name));
      for (table->First(); !table->Eof(); table->Next())
        for (TField* field : f) bytes += field->AsString().size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}

// Execute and the first render of the page, as a browser request would see it.
// A browser session on an empty main page, driven in-process.
struct TBrowser {
  TBrowser() {
    Server.SetLogSink([](const std::string&) {});
    Server.SetMainFormFactory([] { return new TIWAppForm(nullptr); });
    Driver.Start();
  }
  TIWServerController Server;
  TIWTestDriver Driver{Server};
};

void ExecuteAndRender(benchmark::State& state, const std::string& path) {
  TSession s(path);
  TBrowser b;
  TIWTestDriver& driver = b.Driver;
  for (auto _ : state) {
    driver.Run([&] { s.Dialog->Execute(); });
    driver.Render();
    benchmark::DoNotOptimize(driver.Html().size());
    state.PauseTiming();
    driver.Run([&] { driver.ActiveForm()->Release(); });
    state.ResumeTiming();
  }
}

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
  TWebRequest r;
  r.Method = "POST";
  r.Target = kIWEventPath;
  r.Headers["host"] = "127.0.0.1:8080";
  r.Headers["origin"] = "http://127.0.0.1:8080";
  r.Headers["content-type"] = "application/json";
  r.Headers["cookie"] = std::string(kIWSessionCookie) + "=" + driver.SessionId();
  nlohmann::json body = driver.NextEventBody("edFilterUsers", "keyup");
  const char* texts[] = {"user12", "user1"};
  int turn = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    body["values"]["edFilterUsers"] = texts[turn ^= 1];
    r.Body = body.dump();
    const TWebResponse answer = b.Server.Handle(r);
    bytes = answer.Body.size();
    if (answer.Status != 200 || answer.Body.find("\"refused\"") != std::string::npos) {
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
    vexadmin::FilterTree(page->tvUsers, texts[turn ^= 1]);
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
  for (const std::string& p : {full, tenth}) vexbench::RemoveDatabase(p);
  benchmark::Shutdown();
  return 0;
}
