// SPDX-License-Identifier: Apache-2.0
// Fills a SQLite database that has the default schema (`kalvo-db init --db PATH`) with the large
// security model, for benchmarks that run the demo itself (bench/browser):
//   bench_model_db --db PATH [--divisor N]
// N divides every count of the 10,000-user model (default 1: the whole model).
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "bench/admin/ModelData.h"

int main(int argc, char** argv) {
  std::string path;
  int divisor = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--db") == 0)
      path = argv[i + 1];
    else if (std::strcmp(argv[i], "--divisor") == 0)
      divisor = std::atoi(argv[i + 1]);
  }
  if (path.empty() || divisor < 1) {
    std::cerr << "usage: bench_model_db --db PATH [--divisor N]\n";
    return 2;
  }
  try {
    TSQLConnection c(nullptr);
    c.SetDriver("sqlite");
    c.SetConnectionString(path);
    c.Open();
    const kalvo::bench::TModelSize n = kalvo::bench::kFull.Scaled(divisor);
    kalvo::bench::FillModel(c, n);
    std::cout << n.Users << " users, " << n.Groups << " groups, " << n.Permissions
              << " permissions, " << n.UserGrants << " user grants, " << n.GroupGrants
              << " group grants, " << n.Memberships << " memberships\n";
  } catch (const std::exception& e) {
    std::cerr << "bench_model_db: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
