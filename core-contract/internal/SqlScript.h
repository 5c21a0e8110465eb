// SPDX-License-Identifier: Apache-2.0
// Splitting the schema scripts into statements that a driver runs one at a time.
//
// Contract: a statement ends with a line that ends in ";", except inside a PostgreSQL body quoted
// with $$ and inside an SQLite trigger body (from a line "BEGIN" to a line "END;"). Lines that
// start with "--" are dropped. The scripts are the project's own; this is no general SQL parser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kalvo::core {

std::vector<std::string> SplitSqlScript(std::string_view Script);

}  // namespace kalvo::core
