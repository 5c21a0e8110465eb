// SPDX-License-Identifier: Apache-2.0
// The bulk transfer's goals on SQLite: 100,000 users with 300,000 memberships (1,000 groups)
// checked and applied by an import in <= 10 s, the same database exported in <= 2 s, and the dry
// run's memory (the rise of the process's peak resident size) <= 200 MB. Prints the figures and
// "goal met" or "GOAL MISSED" per goal; exits 1 when one is missed.
//
//   bench_bulk [USERS]   (default 100000; memberships are three per user)
#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <kalvo/core-contract/BulkTransfer.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace {

namespace fs = std::filesystem;

// The process's peak resident size in KiB (VmHWM).
long PeakKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Lets the next PeakKiB measure from the current size on (Linux clear_refs, value 5).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool Report(const char* what, double value, double goal, const char* unit) {
  const bool met = value <= goal;
  std::printf("%-28s %10.2f %s  (goal <= %.0f %s)  %s\n", what, value, unit, goal, unit,
              met ? "goal met" : "GOAL MISSED");
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  const long users = argc > 1 ? std::atol(argv[1]) : 100000;
  constexpr long kGroups = 1000;
  const fs::path dir =
      fs::temp_directory_path() / ("kalvo-bulk-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "in");
  {
    std::ofstream u(dir / "in" / "users.csv", std::ios::binary);
    u << "user_name,full_name,enabled\r\n";
    for (long i = 0; i < users; ++i)
      u << "user" << i << ",\"User " << i << ", of the bench\",true\r\n";
    std::ofstream g(dir / "in" / "groups.csv", std::ios::binary);
    g << "group_name,description\r\n";
    for (long i = 0; i < kGroups; ++i) g << "Group " << i << ",Group number " << i << "\r\n";
    std::ofstream m(dir / "in" / "memberships.csv", std::ios::binary);
    m << "user_name,group_name\r\n";
    for (long i = 0; i < users; ++i)
      for (long k = 0; k < 3; ++k)
        m << "user" << i << ",Group " << (i * 7 + k * 331) % kGroups << "\r\n";
  }
  const std::string file = (dir / "bench.db").string();
  TSQLConnection db(nullptr);
  db.SetDriver("sqlite");
  db.SetConnectionString(file);
  db.SetAuditActor("bench");
  kalvo::core::CreateSecuritySchema(&db);

  kalvo::core::TImportOptions options;
  options.AdministrationPermission = "Security Administration";
  bool ok = true;

  const long base = PeakKiB();
  ResetPeak();
  const long start = PeakKiB();
  auto t = std::chrono::steady_clock::now();
  kalvo::core::TImportPlan dry =
      kalvo::core::ImportSecurityCsv(&db, (dir / "in").string(), options, true);
  const double dryTime = Seconds(t);
  const long dryPeak = PeakKiB();
  if (dry.Refused()) {
    std::cerr << kalvo::core::DescribeImport(dry);
    return 1;
  }
  dry = {};
  std::printf("users %ld, memberships %ld, groups %ld (peak before %ld KiB)\n", users, users * 3,
              kGroups, base);
  std::printf("%-28s %10.2f s\n", "dry run", dryTime);
  ok &= Report("dry run memory", (dryPeak - start) / 1024.0, 200, "MB");

  t = std::chrono::steady_clock::now();
  const kalvo::core::TImportPlan applied =
      kalvo::core::ImportSecurityCsv(&db, (dir / "in").string(), options, false);
  ok &= applied.Applied;
  ok &= Report("import checked and applied", Seconds(t), 10, "s");

  t = std::chrono::steady_clock::now();
  kalvo::core::ExportSecurityCsv(&db, (dir / "out").string());
  ok &= Report("export", Seconds(t), 2, "s");

  db.Close();
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
