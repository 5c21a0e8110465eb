// SPDX-License-Identifier: Apache-2.0
#include "apps/kalvo-db/SetPassword.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "apps/kalvo-db/Cli.h"
#include "apps/kalvo-db/OneLine.h"
#include <kalvo/core-contract/LockOuts.h>
#include <kalvo/core-contract/MustChange.h>
#include <kalvo/core-contract/PasswordQuality.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/SqlSignInThrottle.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/db/Guards.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace {

// A refusal of the operator's request, reported as one line with exit status 1.
struct TRefused {
  std::string Message;
};

// Clears a copy of a secret when it goes out of scope, however the command ends.
class TSecret {
 public:
  std::string Text;
  ~TSecret() { sodium_memzero(Text.data(), Text.size()); }
};

// One line of standard input without its line end; false at end of input with nothing read.
bool ReadLine(std::string& line) {
  if (!std::getline(std::cin, line)) return !line.empty();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// A line typed at the terminal without echo (the prompt goes to standard error, so that standard
// output stays the command's result).
bool ReadHidden(const char* prompt, std::string& line) {
  std::cerr << prompt << std::flush;
  termios old{};
  const bool tty = tcgetattr(STDIN_FILENO, &old) == 0;
  if (tty) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool ok = ReadLine(line);
  if (tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  std::cerr << "\n";
  return ok;
}

void ReadPassword(const std::string& envName, TSecret& password) {
  if (!envName.empty()) {
    const char* value = std::getenv(envName.c_str());
    if (!value || !*value) throw TRefused{"The environment variable " + envName + " is not set."};
    password.Text = value;
    return;
  }
  if (!isatty(STDIN_FILENO)) {
    if (!ReadLine(password.Text) || password.Text.empty())
      throw TRefused{"No password on standard input."};
    return;
  }
  TSecret again;
  if (!ReadHidden("New password: ", password.Text) || password.Text.empty())
    throw TRefused{"No password given."};
  if (!ReadHidden("The same again: ", again.Text) || again.Text != password.Text)
    throw TRefused{"The two passwords differ; nothing was changed."};
}

int SetPassword(TSQLConnection& db, const std::string& user, const std::string& password,
                bool mustChange) {
  // A database that can't be reached says so, rather than passing for one without the schema.
  db.Open();
  if (!kalvo::core::HasSecuritySchema(&db))
    throw TRefused{"The database holds no security schema."};
  db.SetAuditActor("kalvo-db");
  // Declared before the manager's owner, so that it outlives the manager that points at it.
  TvexSqlSignInThrottle throttle(&db);
  TComponent owner(nullptr);
  auto* manager = new TvexSecurityManager(&owner);
  kalvo::core::WireSecurityManager(manager, &db, &owner);
  // The quality the demo's pages ask for, unless the operator's environment says otherwise.
  manager->SetMinPasswordQuality(kalvo::core::MinPasswordQualitySetting());
  TvexUserBindary* users = manager->UserBindary();
  if (!users->Locate(user)) throw TRefused{"The user '" + user + "' does not exist."};
  // The rules' message ("at least <n> characters") stops the command before anything is written.
  const std::string hash = manager->HashPassword(password);
  TDataSet* ds = users->DataSet();
  ds->Edit();
  TEditGuard edit(ds);
  ds->FieldByName(users->PasswordField())->SetAsString(hash);
  edit.Post();
  // The flag follows the command: a password the operator hands on is the user's to replace, one
  // set without the option is the password from now on.
  kalvo::core::SetUserMustChangePassword(manager, user, mustChange);
  // A forgotten password usually comes after failed attempts: the lock they left would keep the
  // operator out with the new password too.
  manager->SetLoginThrottle(&throttle);
  const bool released = kalvo::core::ClearLockOut(manager, user);
  manager->SetLoginThrottle(nullptr);
  std::cout << "Set the password of '" << user << "'"
            << (released ? "; its sign-in lock-out is lifted" : "")
            << (mustChange ? "; it must be changed at the next sign-in.\n" : ".\n");
  return 0;
}

int Usage() {
  std::cerr << "usage:" << (kSetPasswordUsage + 6);
  return 2;
}

}  // namespace

int SetPasswordCommand(int argc, char** argv) {
  CLI::App app;
  std::string user, envName;
  bool mustChange = false;
  TDatabaseOptions where(app);
  app.add_option("USER", user)->required()->check(NotEmpty());
  app.add_option("--password-env", envName)->check(NotEmpty());
  app.add_flag("--must-change", mustChange);
  // Declared only to be refused with its reason, as "--password X" or "--password=X" or bare.
  TSecret given;
  CLI::Option* onCommandLine = app.add_option("--password", given.Text)->expected(0, 1);
  const bool parsed = ParseArguments(app, argc, argv, 2);
  if (onCommandLine->count() > 0) {
    std::cerr << "kalvo-db: set-password takes no password on the command line (other users "
                 "can read it there); give it on standard input or with --password-env NAME\n";
    return 2;
  }
  if (!parsed) return Usage();
  try {
    TSecret password;
    ReadPassword(envName, password);
    TSQLConnection db(nullptr);
    where.Configure(db);
    return SetPassword(db, user, password.Text, mustChange);
  } catch (const TRefused& e) {
    std::cerr << "kalvo-db: " << e.Message << "\n";
  } catch (const Exception& e) {
    std::cerr << "kalvo-db: " << OneLine(e.Message()) << "\n";
  }
  return 1;
}
