// SPDX-License-Identifier: Apache-2.0
// What sessions share of the security model's rows, at 10,000 users: the memory of the first open
// administration page and of each further one (each in its own signed-in session, as many
// browsers would have it), and the server time of one grant made while the page is open: the
// grant itself, the live-rights check every request makes, and the page's tables brought up to
// date (First on each, which re-reads a table only when it changed). "Tables re-read" counts the
// times a table's rows were replaced during all of it (the guards' checks included).
//
// Memory is the heap in use (glibc's mallinfo2), as in bench_largemodel. Times are the median of
// the grants, each followed (untimed) by the revoke that undoes it.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/admin/ModelData.h"
#include "bench/admin/PageBench.h"
#include <kalvo/core-contract/UserBindary.h>

namespace {

using kalvo::bench::TBrowser;
using kalvo::bench::TSession;

const char* const kUser = "user6";
const char* const kPassword = "correct horse battery";
const TvexPasswordHasher kCheapHasher(1, 8 * 1024);

double HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

struct TOpenPage {
  std::unique_ptr<TSession> Session;
  std::unique_ptr<TBrowser> Browser;
};

TOpenPage OpenPage(const std::string& path) {
  TOpenPage p{std::make_unique<TSession>(path, true), std::make_unique<TBrowser>()};
  TvexSecurityManager* m = p.Session->Manager;
  m->SetPasswordOpsLimit(static_cast<int>(kCheapHasher.OpsLimit()));
  m->SetPasswordMemLimitKiB(static_cast<int>(kCheapHasher.MemLimit() / 1024));
  if (!m->Login(kUser, kPassword, "127.0.0.1")) std::fprintf(stderr, "sign-in failed\n");
  p.Browser->Driver.Run([&] { p.Session->Dialog->Execute(); });
  p.Browser->Driver.Render();
  return p;
}

std::vector<TSQLTable*> PageTables(const TSession& s) {
  return {s.Tables.Users,  s.Tables.UserPermissions,  s.Tables.Permissions,
          s.Tables.Groups, s.Tables.GroupPermissions, s.Tables.GroupMembers};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::max(2, std::atoi(argv[1])) : 4;
  const std::string path = kalvo::bench::MakeDatabase(kalvo::bench::kFull, "shared-10k");
  kalvo::bench::SetPassword(path, kUser, kPassword, kCheapHasher);

  // The six tables alone, opened in sessions of their own (no page): what the rows cost.
  {
    std::vector<std::unique_ptr<TSession>> sessions;
    std::vector<double> rows;
    for (int i = 0; i < 3; ++i) {
      const double before = HeapInUse();
      sessions.push_back(std::make_unique<TSession>(path));
      rows.push_back(HeapInUse() - before);
    }
    std::printf(
        "memory of a session with the six tables open: first %.1f MB, second %.1f MB, "
        "third %.1f MB heap\n",
        rows[0] / 1e6, rows[1] / 1e6, rows[2] / 1e6);
  }

  std::vector<TOpenPage> open;
  std::vector<double> cost;
  for (int i = 0; i < pages; ++i) {
    const double before = HeapInUse();
    open.push_back(OpenPage(path));
    cost.push_back(HeapInUse() - before);
  }
  double further = 0;
  for (int i = 1; i < pages; ++i) further += cost[i];
  further /= pages - 1;
  std::printf(
      "memory of the first open administration page at 10,000 users: %.1f MB heap "
      "(session and page; goal <= 40 MB)\n",
      cost[0] / 1e6);
  std::printf("memory of each further page, %d sessions with the page open: %.1f MB heap\n", pages,
              further / 1e6);

  // Grants in the first session, with every page open. user9999 holds few of the permissions.
  TSession& s = *open[0].Session;
  TvexUserAccessBindary* grants = s.Manager->UserBindary()->UserPermissions();
  const std::vector<TSQLTable*> tables = PageTables(s);
  std::vector<double> times, rereads;
  for (int i = 0; i < 21; ++i) {
    const std::string user = "user" + std::to_string(9999 - i);
    const std::string permission = "perm" + std::to_string(499 - i);
    std::vector<unsigned long long> seen;
    for (TSQLTable* t : tables) seen.push_back(t->ContentGeneration());
    const auto start = std::chrono::steady_clock::now();
    const bool added = grants->AddPermission(user, permission);
    s.Manager->RefreshRights();
    for (TSQLTable* t : tables) t->First();
    const auto end = std::chrono::steady_clock::now();
    if (!added) {
      std::fprintf(stderr, "the grant of %s to %s was not added\n", permission.c_str(),
                   user.c_str());
      continue;
    }
    // A table's generation rises once per replacement of its rows and once for the grant's own
    // post (on the grants table).
    long long reread = -1;
    for (std::size_t t = 0; t < tables.size(); ++t)
      reread += static_cast<long long>(tables[t]->ContentGeneration() - seen[t]);
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    rereads.push_back(static_cast<double>(reread));
    grants->RemovePermission(user, permission);
    for (TSQLTable* t : tables) t->First();
  }
  std::printf(
      "one grant with the page open at 10,000 users: %.2f ms server (goal <= 3), "
      "%.0f tables re-read\n",
      Median(times), Median(rereads));
  // The live-rights check every request of the second session makes, its page open: with nothing
  // changed, and right after a grant to its user made by the first session.
  TSession& checked = *open[1].Session;
  std::vector<double> idle, after;
  for (int i = 0; i < 21; ++i) {
    auto start = std::chrono::steady_clock::now();
    checked.Manager->RefreshRights();
    idle.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    const std::string permission = "perm" + std::to_string(400 + i);
    const bool added = grants->AddPermission(kUser, permission);
    start = std::chrono::steady_clock::now();
    checked.Manager->RefreshRights();
    after.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    if (added && !checked.Manager->HasPermission(permission))
      std::fprintf(stderr, "the check missed the grant of %s\n", permission.c_str());
    if (added) grants->RemovePermission(kUser, permission);
    checked.Manager->RefreshRights();
  }
  std::printf(
      "live-rights check with the page open: %.3f ms with nothing changed, %.3f ms after "
      "a grant to the user\n",
      Median(idle), Median(after));

  // Another session's page after that grant: what it re-reads to show it.
  TSession& other = *open[1].Session;
  int reread = 0;
  for (TSQLTable* t : PageTables(other)) {
    const unsigned long long g = t->ContentGeneration();
    t->First();
    reread += t->ContentGeneration() != g ? 1 : 0;
  }
  std::printf(
      "another session bringing its page's tables up to date after the grants: %d tables "
      "replaced\n",
      reread);
  open.clear();
  kalvo::bench::RemoveDatabase(path);
  return 0;
}
