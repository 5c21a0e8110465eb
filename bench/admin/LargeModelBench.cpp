// SPDX-License-Identifier: Apache-2.0
// The large security model's figures, each printed in the form its goal is stated in: the first
// render of the administration page against reading its rows (1,000 / 10,000 / 100,000 users),
// server time and answer bytes of one click on a tree item, a grant of one permission by three
// clicks, bytes per tree item, the memory an open administration page and a signed-in session (main
// page only) hold, and sign-in time at 1,000 / 10,000 / 100,000 users with the default argon2id
// cost and with the cheapest one (the time that is not the hash).
//
// Memory is the heap in use (glibc's mallinfo2: arena blocks in use plus mmap'd blocks) before
// and after, divided by the number of objects made; the resident set's change is printed beside
// it, but freed memory the allocator keeps makes that one an upper bound at best.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/demo/DemoDatabase.h"
#include "apps/demo/DemoMainForm.h"
#include "apps/demo/DemoSettings.h"
#include "apps/demo/DemoSignInForm.h"
#include "bench/admin/ModelData.h"
#include "bench/admin/PageBench.h"
#include <kalvo/admin/internal/uIWSecDlgForm.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/platform/db/SqlConnection.h>
#include <kalvo/platform/db/internal/TableSnapshots.h>
#include <kalvo/platform/web/TestDriver.h>
#include <kalvo/platform/web/TreeView.h>
#include <kalvo/platform/web/server/RenderContext.h>

namespace {

using kalvo::bench::Accepted;
using kalvo::bench::EventRequest;
using kalvo::bench::ExecuteAndRender;
using kalvo::bench::kFull;
using kalvo::bench::ReadRows;
using kalvo::bench::TBrowser;
using kalvo::bench::TSession;

// The passwords of two accounts: one hashed with the default cost, one with the cheapest that
// the hasher allows (one pass over 8 KiB), for sign-in with and without the hash's cost.
const char* const kUser = "user5";
const char* const kCheapUser = "user6";
const char* const kPassword = "correct horse battery";
const TvexPasswordHasher kCheapHasher(1, 8 * 1024);

void MakeCheap(TvexSecurityManager* m) {
  m->SetPasswordOpsLimit(static_cast<int>(kCheapHasher.OpsLimit()));
  m->SetPasswordMemLimitKiB(static_cast<int>(kCheapHasher.MemLimit() / 1024));
}

double HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

double Resident() {
  malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// One click on a users tree item as the server sees it: the event request through the gate,
// handled and answered, without the driver's reading of the answer. Two items take turns so
// that every click moves the highlight.
void TreeItemClick(benchmark::State& state, const std::string& path) {
  state.counters["answer_bytes"] = static_cast<double>(kalvo::bench::ClickTreeItems(state, path));
}

// A grant as a user makes it: a click on a user, one on a permission, one on Add Permission,
// each through the gate and answered. Every round grants another permission to another user;
// "granted" counts the rounds whose answer added the item to the users tree.
void GrantPermission(benchmark::State& state, const std::string& path) {
  TSession s(path);
  TBrowser b;
  TIWTestDriver& driver = b.Driver;
  driver.Run([&] { s.Dialog->Execute(); });
  driver.Render();
  auto topLevel = [&](const char* name) {
    std::vector<std::string> names;
    auto* tree = driver.Control<TIWTreeView>(name);
    for (int i = 0; i < tree->Count(); ++i)
      if (!tree->Items(i)->Parent()) names.push_back(tree->Items(i)->Name());
    return names;
  };
  const std::vector<std::string> users = topLevel("tvUsers"), perms = topLevel("tvPermissions");
  TWebRequest r = EventRequest(driver);
  long long seq = driver.Seq();
  auto send = [&](const char* id, const char* type, const std::string& item) {
    nlohmann::json body = driver.NextEventBody(id, type, item);
    body["seq"] = ++seq;
    r.Body = body.dump();
    return b.Server.Handle(r);
  };
  std::size_t round = 0, granted = 0, bytes = 0;
  for (auto _ : state) {
    // Users 100 apart and a permission of a stride the model's own grants don't follow.
    const std::string& user = users[(round * 101) % users.size()];
    const std::string& perm = perms[(round * 37 + 11) % perms.size()];
    ++round;
    const TWebResponse a = send("tvUsers", "itemclick", user);
    const TWebResponse p = send("tvPermissions", "itemclick", perm);
    const TWebResponse g = send("btAddPermisson", "click", "");
    if (!Accepted(a) || !Accepted(p) || !Accepted(g)) {
      state.SkipWithError("a click was not answered");
      break;
    }
    bytes = a.Body.size() + p.Body.size() + g.Body.size();
    if (g.Body.find("\"add\":[[\"" + user + "\"") != std::string::npos) ++granted;
  }
  state.counters["granted"] = static_cast<double>(granted);
  state.counters["rounds"] = static_cast<double>(round);
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// The same grant by three clicks, each right after another server granted a permission of its
// own (a connection of its own, whose rows no table of this process shares): what the load of
// many sessions granting together asks of each grant, whose rows are then older than the table.
// Counts the whole-table reads and the rows read as changes since, per grant. Each run (and
// repetition) grants to users of its own, so that its grants are new.
void GrantAfterAnother(benchmark::State& state, const std::string& path) {
  TSession s(path);
  TBrowser b;
  TIWTestDriver& driver = b.Driver;
  driver.Run([&] { s.Dialog->Execute(); });
  driver.Render();
  TSQLConnection server(nullptr);
  server.SetConnectionString(path);
  auto topLevel = [&](const char* name) {
    std::vector<std::string> names;
    auto* tree = driver.Control<TIWTreeView>(name);
    for (int i = 0; i < tree->Count(); ++i)
      if (!tree->Items(i)->Parent()) names.push_back(tree->Items(i)->Name());
    return names;
  };
  const std::vector<std::string> users = topLevel("tvUsers"), perms = topLevel("tvPermissions");
  TWebRequest r = EventRequest(driver);
  long long seq = driver.Seq();
  auto send = [&](const char* id, const char* type, const std::string& item) {
    nlohmann::json body = driver.NextEventBody(id, type, item);
    body["seq"] = ++seq;
    r.Body = body.dump();
    return b.Server.Handle(r);
  };
  static std::size_t runs = 0;
  std::size_t round = 0, granted = 0;
  const std::size_t first = 1000 * runs++;
  unsigned long long tableReads = 0, deltaRows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    server.ExecSQL(
        "INSERT OR IGNORE INTO user_permissions (user_name, permission_name) VALUES (?, ?)",
        {TValue("user" + std::to_string(9999 - (first + round) % 10000)),
         TValue("perm" + std::to_string((round * 13 + 5) % 500))});
    const auto before = kalvo::db::TTableSnapshots::Process().Counts();
    state.ResumeTiming();
    const std::string& user = users[(first + round) % users.size()];
    const std::string& perm = perms[(round * 37 + 11) % perms.size()];
    ++round;
    const TWebResponse a = send("tvUsers", "itemclick", user);
    const TWebResponse p = send("tvPermissions", "itemclick", perm);
    const TWebResponse g = send("btAddPermisson", "click", "");
    state.PauseTiming();
    const auto after = kalvo::db::TTableSnapshots::Process().Counts();
    tableReads += after.TableReads - before.TableReads;
    deltaRows += after.DeltaRows - before.DeltaRows;
    state.ResumeTiming();
    if (!Accepted(a) || !Accepted(p) || !Accepted(g)) {
      state.SkipWithError("a click was not answered");
      break;
    }
    if (g.Body.find("\"add\":[[\"" + user + "\"") != std::string::npos) ++granted;
  }
  const double rounds = static_cast<double>(std::max<std::size_t>(round, 1));
  state.counters["granted"] = static_cast<double>(granted);
  state.counters["rounds"] = static_cast<double>(round);
  state.counters["table_reads"] = static_cast<double>(tableReads) / rounds;
  state.counters["delta_rows"] = static_cast<double>(deltaRows) / rounds;
}

// A sign-in as the sign-in page does it: a fresh manager with its own tables, closed (the
// session's main form), then Login.
void SignIn(benchmark::State& state, const std::string& path, bool cheap) {
  for (auto _ : state) {
    // The wiring opens the tables (reading them) before closing them again, which a main form's
    // closed tables never do: not part of a sign-in.
    state.PauseTiming();
    auto s = std::make_unique<TSession>(path, true);
    state.ResumeTiming();
    if (cheap) MakeCheap(s->Manager);
    if (!s->Manager->Login(cheap ? kCheapUser : kUser, kPassword, "127.0.0.1")) {
      state.SkipWithError("the sign-in failed");
      break;
    }
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
}

// The default-cost verification alone, the part of a sign-in that the hash costs.
void VerifyOnly(benchmark::State& state) {
  const TvexPasswordHasher hasher;
  const std::string stored = hasher.Hash(kPassword);
  for (auto _ : state) benchmark::DoNotOptimize(hasher.Verify(stored, kPassword));
}

std::size_t CountItems(TIWSecDlgForm* page) {
  std::size_t n = 0;
  for (TIWTreeView* t : {page->tvUsers, page->tvPermissions, page->tvGroups, page->tvPermGroups,
                         page->tvGroupMembers, page->tvUserMembers})
    n += static_cast<std::size_t>(t->Count());
  return n;
}

// What the six trees' items hold, per item: the trees emptied, then refreshed from the rows
// already read.
double BytesPerTreeItem(const std::string& path, std::size_t& items) {
  TSession s(path);
  TBrowser b;
  b.Driver.Run([&] { s.Dialog->Execute(); });
  auto* page = b.Driver.ActiveForm<TIWSecDlgForm>();
  double before = 0, after = 0;
  b.Driver.Run([&] {
    for (TIWTreeView* t : {page->tvUsers, page->tvPermissions, page->tvGroups, page->tvPermGroups,
                           page->tvGroupMembers, page->tvUserMembers})
      t->Clear();
    before = HeapInUse();
    page->RefreshUsers();
    page->RefreshGroups();
    page->RefreshPermissions();
    page->RefreshMembership();
    after = HeapInUse();
  });
  items = CountItems(page);
  return items ? (after - before) / static_cast<double>(items) : 0;
}

struct TMemory {
  double Heap, Resident;
  double Sqlite = 0;  // of Heap: SQLite's own (its connections' page caches and statements)
};

// Open administration pages, each in its own signed-in session and shown once (the first
// render), against the same sessions before the page was opened.
TMemory PerOpenPage(const std::string& path, int pages) {
  std::vector<std::unique_ptr<TSession>> sessions;
  std::vector<std::unique_ptr<TBrowser>> browsers;
  for (int i = 0; i < pages; ++i) {
    sessions.push_back(std::make_unique<TSession>(path, true));
    MakeCheap(sessions.back()->Manager);
    sessions.back()->Manager->Login(kCheapUser, kPassword, "127.0.0.1");
    browsers.push_back(std::make_unique<TBrowser>());
  }
  const double heap = HeapInUse(), resident = Resident();
  for (int i = 0; i < pages; ++i) {
    browsers[i]->Driver.Run([&] { sessions[i]->Dialog->Execute(); });
    browsers[i]->Driver.Render();
  }
  return {(HeapInUse() - heap) / pages, (Resident() - resident) / pages};
}

// Signed-in sessions that have opened nothing: a browser session on the main page and the
// manager that signed it in, its connection borrowing from one pool (when `pooled`) as the demo's
// do, or each one's own.
TMemory PerSignedInSession(const std::string& path, int count, bool pooled) {
  std::vector<std::unique_ptr<TSession>> sessions;
  std::vector<std::unique_ptr<TBrowser>> browsers;
  std::shared_ptr<TSqlConnectionPool> pool;
  if (pooled) {
    pool = std::make_shared<TSqlConnectionPool>("sqlite", path, 4);
    // The pool's first connection (opened, its page cache filled) is the server's, not a session's.
    TSession warm(path, true, pool);
  }
  const double heap = HeapInUse(), resident = Resident();
  for (int i = 0; i < count; ++i) {
    browsers.push_back(std::make_unique<TBrowser>());
    sessions.push_back(std::make_unique<TSession>(path, true, pool));
    MakeCheap(sessions.back()->Manager);
    if (!sessions.back()->Manager->Login(kCheapUser, kPassword, "127.0.0.1"))
      std::fprintf(stderr, "the session's sign-in failed\n");
  }
  return {(HeapInUse() - heap) / count, (Resident() - resident) / count};
}

// Signed-in sessions of the demo on one server, as its browsers meet them: the sign-in page, then
// the main page, nothing opened. One session signs in first, so that what the server makes once
// (its pooled connections, caches of form files and images) is not counted per session.
TMemory PerDemoSession(const std::string& path, int count) {
  TDemoSettings& settings = DemoSettings();
  settings.Driver = "sqlite";
  settings.ConnectionString = path;
  OpenDemoDatabase(settings);  // as kalvo-demo wires it: a pool for every session
  TIWServerController server;
  server.SetLogSink([](const std::string&) {});
  server.SetMainFormFactory([] { return new TDemoSignInForm(nullptr); });
  std::vector<std::unique_ptr<TIWTestDriver>> browsers;
  auto signIn = [&] {
    browsers.push_back(std::make_unique<TIWTestDriver>(server));
    TIWTestDriver& d = *browsers.back();
    d.Start();
    d.SetValue("edUserName", kCheapUser);
    d.SetValue("edPassword", kPassword);
    d.Click("btSignIn");
    if (!d.ActiveForm<TDemoMainForm>()) std::fprintf(stderr, "the demo sign-in failed\n");
  };
  signIn();
  const double heap = HeapInUse(), resident = Resident();
  const double sqlite = static_cast<double>(sqlite3_memory_used());
  for (int i = 0; i < count; ++i) signIn();
  const TMemory per{(HeapInUse() - heap) / count, (Resident() - resident) / count,
                    (static_cast<double>(sqlite3_memory_used()) - sqlite) / count};
  browsers.clear();
  settings.Throttle.reset();
  settings.ThrottleConnection.reset();
  settings.Pool.reset();
  return per;
}

class TFigureReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the figures are the medians: the other statistics (mean, deviation, its
    // coefficient) must not stand in for a time.
    const bool repeated = std::any_of(runs.begin(), runs.end(),
                                      [](const Run& r) { return r.run_type == Run::RT_Aggregate; });
    for (const Run& r : runs) {
      if (repeated && (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median")) continue;
      // The name as registered, without the options it carries ("/min_warmup_time:0.500").
      const std::string name = r.run_name.function_name;
      Times[name] = r.GetAdjustedRealTime();
      for (const auto& [counterName, counter] : r.counters) Counters[name][counterName] = counter;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> Times;
  std::map<std::string, std::map<std::string, double>> Counters;
};

}  // namespace

int main(int argc, char** argv) {
  const std::pair<std::string, kalvo::bench::TModelSize> sizes[] = {
      {"1k", kFull.Scaled(10)}, {"10k", kFull}, {"100k", kFull.Times(10)}};
  std::map<std::string, std::string> paths;
  for (const auto& [tag, size] : sizes) {
    const std::string path = kalvo::bench::MakeDatabase(size, "large-" + tag);
    kalvo::bench::SetPassword(path, kUser, kPassword, TvexPasswordHasher());
    kalvo::bench::SetPassword(path, kCheapUser, kPassword, kCheapHasher);
    paths[tag] = path;
  }
  for (const auto& [tag, size] : sizes) {
    const std::string& path = paths[tag];
    benchmark::RegisterBenchmark(("ReadRows/" + tag).c_str(), ReadRows, path)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ExecuteAndRender/" + tag).c_str(), ExecuteAndRender, path)
        ->Unit(benchmark::kMillisecond)
        ->MinWarmUpTime(0.5);
    benchmark::RegisterBenchmark(("SignIn/" + tag).c_str(), SignIn, path, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("SignInCheapHash/" + tag).c_str(), SignIn, path, true)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("TreeItemClick/10k", TreeItemClick, paths["10k"])
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("GrantPermission/10k", GrantPermission, paths["10k"])
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("GrantAfterAnother/10k", GrantAfterAnother, paths["10k"])
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("VerifyOnly", VerifyOnly)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  TFigureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto& t = reporter.Times;
  auto has = [&](const std::string& name) { return t.count(name) > 0; };
  const char* users[] = {"1,000", "10,000", "100,000"};
  for (int i = 0; i < 3; ++i) {
    const std::string& tag = sizes[i].first;
    if (has("ExecuteAndRender/" + tag) && has("ReadRows/" + tag))
      std::printf("first render / reading rows at %s users: %.2f (goal <= 3)\n", users[i],
                  t["ExecuteAndRender/" + tag] / t["ReadRows/" + tag]);
  }
  if (has("ExecuteAndRender/10k") && has("ExecuteAndRender/100k"))
    std::printf(
        "open the administration page (first render, in process, uncompressed): %.1f ms at "
        "10,000 users (goal <= 31), %.1f ms at 100,000 (goal <= 60)\n",
        t["ExecuteAndRender/10k"], t["ExecuteAndRender/100k"]);
  if (has("ExecuteAndRender/10k") && has("ExecuteAndRender/1k"))
    std::printf("first render, 10,000 / 1,000 users: %.2f (goal <= 11)\n",
                t["ExecuteAndRender/10k"] / t["ExecuteAndRender/1k"]);
  if (has("ExecuteAndRender/100k") && has("ExecuteAndRender/10k"))
    std::printf("first render, 100,000 / 10,000 users: %.2f (goal <= 11)\n",
                t["ExecuteAndRender/100k"] / t["ExecuteAndRender/10k"]);
  if (has("TreeItemClick/10k"))
    std::printf(
        "tree item click at 10,000 users: %.2f ms server (goal <= 1), answer %.0f bytes (goal <= "
        "4096)\n",
        t["TreeItemClick/10k"], reporter.Counters["TreeItemClick/10k"]["answer_bytes"]);
  if (has("GrantPermission/10k"))
    std::printf(
        "grant one permission, 1 client (3 clicks) at 10,000 users: %.2f ms server (goal <= 3), "
        "%.0f of %.0f rounds granted, %.0f answer bytes\n",
        t["GrantPermission/10k"], reporter.Counters["GrantPermission/10k"]["granted"],
        reporter.Counters["GrantPermission/10k"]["rounds"],
        reporter.Counters["GrantPermission/10k"]["answer_bytes"]);
  if (has("GrantAfterAnother/10k"))
    std::printf(
        "grant one permission right after another server's grant, at 10,000 users: %.2f ms "
        "server (goal <= 3), %.2f whole tables read per grant (goal 0), %.1f changed rows read, "
        "%.0f of %.0f rounds granted\n",
        t["GrantAfterAnother/10k"], reporter.Counters["GrantAfterAnother/10k"]["table_reads"],
        reporter.Counters["GrantAfterAnother/10k"]["delta_rows"],
        reporter.Counters["GrantAfterAnother/10k"]["granted"],
        reporter.Counters["GrantAfterAnother/10k"]["rounds"]);
  for (int i = 0; i < 3; ++i) {
    const std::string& tag = sizes[i].first;
    if (has("SignIn/" + tag) && has("SignInCheapHash/" + tag))
      std::printf(
          "sign-in at %s users: %.1f ms with the default argon2id, %.1f ms without the hash "
          "(goal <= 20, flat in N)\n",
          users[i], t["SignIn/" + tag], t["SignInCheapHash/" + tag]);
  }
  if (has("VerifyOnly")) std::printf("default argon2id verify alone: %.1f ms\n", t["VerifyOnly"]);

  // Memory last, on a heap the timed runs have settled.
  std::size_t items = 0;
  const double perItem = BytesPerTreeItem(paths["10k"], items);
  std::printf("bytes per tree item at 10,000 users: %.0f over %zu items (goal <= 300)\n", perItem,
              items);
  const TMemory page = PerOpenPage(paths["10k"], 3);
  std::printf(
      "memory per open administration page at 10,000 users: %.1f MB heap, %.1f MB resident "
      "(goal <= 4 MB)\n",
      page.Heap / 1e6, page.Resident / 1e6);
  const TMemory session = PerSignedInSession(paths["10k"], 8, false);
  std::printf(
      "memory per signed-in session (main page only) at 10,000 users, own connection: %.1f KB "
      "heap, %.1f KB resident (goal <= 4 KB)\n",
      session.Heap / 1e3, session.Resident / 1e3);
  const TMemory pooledSession = PerSignedInSession(paths["10k"], 8, true);
  std::printf(
      "memory per signed-in session (main page only) at 10,000 users, pooled connection: %.1f KB "
      "heap, %.1f KB resident (goal <= 4 KB)\n",
      pooledSession.Heap / 1e3, pooledSession.Resident / 1e3);
  const TMemory demo = PerDemoSession(paths["10k"], 16);
  std::printf(
      "memory per signed-in demo session (main page, nothing opened) at 10,000 users: "
      "%.1f KB heap (of it SQLite's own: %.1f KB), %.1f KB resident (goal <= 32 KB)\n",
      demo.Heap / 1e3, demo.Sqlite / 1e3, demo.Resident / 1e3);

  for (const auto& [tag, path] : paths) kalvo::bench::RemoveDatabase(path);
  benchmark::Shutdown();
  return 0;
}
