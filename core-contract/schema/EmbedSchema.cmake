# SPDX-License-Identifier: Apache-2.0
# Writes OUT: a C++ source holding the two schema files as string constants.
file(READ ${SQLITE} sqlite_sql)
file(READ ${POSTGRESQL} postgresql_sql)
foreach(text IN ITEMS "${sqlite_sql}" "${postgresql_sql}")
  string(FIND "${text}" ")kalvo_sql\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "a schema file contains the raw string delimiter")
  endif()
endforeach()
file(WRITE ${OUT} "// Generated from core-contract/schema/*.sql; do not edit.\n"
  "#include <string_view>\n"
  "namespace kalvo::core {\n"
  "extern const std::string_view kSqliteSchema;\n"
  "extern const std::string_view kPostgresqlSchema;\n"
  "const std::string_view kSqliteSchema = R\"kalvo_sql(${sqlite_sql})kalvo_sql\";\n"
  "const std::string_view kPostgresqlSchema = R\"kalvo_sql(${postgresql_sql})kalvo_sql\";\n"
  "}  // namespace kalvo::core\n")
