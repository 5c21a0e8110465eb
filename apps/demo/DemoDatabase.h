// SPDX-License-Identifier: Apache-2.0
// The demo's database on first start: the default security schema, a first administrator and
// sample users, groups, permissions, grants and memberships, so that every tree shows something.
#pragma once

#include <string>

class TSQLConnection;

// Name of the permission that the main page's form policy ties the administration buttons to.
inline constexpr const char* kAdminPolicy = "Security Administration";
// The main page's form name (its Name, under which its policies are stored), the components its
// administration policy governs at first, and the name older demos stored its policies under.
inline constexpr const char* kMainFormName = "DemoMainForm";
inline constexpr const char* kAdminPolicyComponents = "btSecurity,btFormPolicy,btImport";
inline constexpr const char* kOldMainFormName = "TDemoMainForm";

// Printed at start when KALVO_ADMIN_PASSWORD is set but the database already existed.
inline constexpr const char* kAdminPasswordIgnoredMessage =
    "KALVO_ADMIN_PASSWORD is ignored: the database already has its administrator (the variable "
    "sets the first password only). To set a password: kalvo-db set-password USER.";

// Runs under kalvo::core::TSecuritySetupLock, so that servers starting together on one database
// take turns. Brings the schema up to date (kalvo::core::EnsureSecuritySchema: missing tables and
// indexes) and adds the sample data when the database had no schema yet. On a database that has
// one, policies stored under kOldMainFormName move to kMainFormName first. Then the main page's
// administration policy is stored only when it is missing: when there is no such record, when the
// record belongs to no form (a database made by kalvo-db), or when it was moved from the old name
// (older demos rewrote it on every start, so it holds nobody's edit). A policy that the form policy
// designer changed stays as it is. The administrator "admin" gets the password from
// KALVO_ADMIN_PASSWORD, or a generated one that is printed once, here; on an existing database
// a set KALVO_ADMIN_PASSWORD changes nothing and kAdminPasswordIgnoredMessage is printed. The
// sample users get KALVO_SAMPLE_PASSWORD when it is set, and no usable password otherwise. Answers
// whether the database was created.
bool PrepareDemoDatabase(TSQLConnection* Connection);
