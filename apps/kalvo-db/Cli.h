// SPDX-License-Identifier: Apache-2.0
// kalvo-db's command lines on CLI11: the database options every subcommand shares, and the one
// way a command line that does not parse becomes the subcommand's usage text and exit status 2.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

class TSQLConnection;

// --db PATH (SQLite) or --pg CONNINFO (PostgreSQL): declared on a subcommand's parser, exactly one
// of the two required, neither empty.
class TDatabaseOptions {
 public:
  explicit TDatabaseOptions(CLI::App& app);
  // After a successful parse: "sqlite" or "postgresql", and the path or connection string.
  std::string Driver() const;
  const std::string& Target() const;
  // Sets db's driver and connection string (connects nothing yet).
  void Configure(TSQLConnection& db) const;

 private:
  std::string FPath, FConninfo;
};

// A value that must not be empty (a user's name, an environment variable's name, ...).
const CLI::Validator& NotEmpty();

// Parses argv[first...] (the words after the subcommand's name) into app. False when they do not
// parse: whatever CLI11 would have said is dropped, the caller prints its usage and answers 2.
// app's help flag is removed first: --help is bad usage like any option the subcommand does not
// declare, answered with the project's own usage text.
bool ParseArguments(CLI::App& app, int argc, char** argv, int first);
