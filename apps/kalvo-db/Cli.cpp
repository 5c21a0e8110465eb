// SPDX-License-Identifier: Apache-2.0
#include "apps/kalvo-db/Cli.h"

#include <kalvo/platform/db/SqlConnection.h>

TDatabaseOptions::TDatabaseOptions(CLI::App& app) {
  // A group of its own, so that CLI11 itself counts that exactly one of the two is there.
  CLI::Option_group* where = app.add_option_group("database");
  where->add_option("--db", FPath)->check(NotEmpty());
  where->add_option("--pg", FConninfo)->check(NotEmpty());
  where->require_option(1);
}

std::string TDatabaseOptions::Driver() const { return FPath.empty() ? "postgresql" : "sqlite"; }

const std::string& TDatabaseOptions::Target() const { return FPath.empty() ? FConninfo : FPath; }

void TDatabaseOptions::Configure(TSQLConnection& db) const {
  db.SetDriver(Driver());
  db.SetConnectionString(Target());
}

const CLI::Validator& NotEmpty() {
  static const CLI::Validator check(
      [](std::string& value) { return value.empty() ? std::string("empty") : std::string(); },
      "NOT EMPTY", "not empty");
  return check;
}

bool ParseArguments(CLI::App& app, int argc, char** argv, int first) {
  app.set_help_flag();
  // CLI11 takes the first word for the program's name: hand it the subcommand's last word.
  try {
    app.parse(argc - first + 1, argv + first - 1);
    return true;
  } catch (const CLI::ParseError&) {
    return false;
  }
}
