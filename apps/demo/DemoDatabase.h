// The demo's database on first start: the default security schema, a first administrator and
// sample users, groups, permissions, grants and memberships, so that every tree shows something.
#pragma once

#include <string>

class TSQLConnection;

// Name of the permission that the main page's form policy ties the administration button to.
inline constexpr const char* kAdminPolicy = "Security Administration";

// Creates the schema and the sample data when the database has no schema yet, and stores the main
// page's form policy in any case. The administrator "admin" gets the password from
// KALVO_ADMIN_PASSWORD, or a generated one that is printed once, here. The sample users get
// KALVO_SAMPLE_PASSWORD when it is set, and no usable password otherwise. Answers whether the
// database was created.
bool PrepareDemoDatabase(TSQLConnection* Connection);
