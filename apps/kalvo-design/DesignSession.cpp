// SPDX-License-Identifier: Apache-2.0
#include "apps/kalvo-design/DesignSession.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/kalvo-design/SafeFile.h"
#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/design/uIWSecuReg.h>
#include <kalvo/platform/classes/FormFile.h>
#include <kalvo/platform/classes/Rtti.h>
#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/db/SqlConnection.h>
#include <kalvo/platform/desktop/Forms.h>
#include <kalvo/platform/ide/FormMerge.h>
#include <kalvo/platform/ide/Registry.h>
#include <kalvo/platform/web/AppForm.h>
#include <kalvo/platform/web/Application.h>

namespace {

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw Exception("Cannot open " + name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What the audit trail names as the author of changes made at design time: the operating-system
// user running the tool.
std::string DesignActor() {
  std::string name;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) name = pw->pw_name;
  if (name.empty()) name = "uid " + std::to_string(::geteuid());
  return "design:" + name;
}

// SQLite's name for the chosen file: opened only when it exists (SQLite would make an empty one
// of a mistyped name), and read-only when this process may not write it, so that the read-only
// subcommands still serve.
std::string SqliteUri(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw Exception("no such database: " + path);
  std::string uri = "file:";
  for (unsigned char ch : std::filesystem::absolute(path).string()) {
    if (ch == '%' || ch == '?' || ch == '#' || ch < 0x21 || ch >= 0x7F) {
      static const char* hex = "0123456789ABCDEF";
      uri += '%';
      uri += hex[ch >> 4];
      uri += hex[ch & 15];
    } else {
      uri += static_cast<char>(ch);
    }
  }
  return uri + (IsWritableFile(path) ? "?mode=rw" : "?mode=ro");
}

// The connection string every connection of the form uses for this session.
std::string SessionConnectionString(const TDatabaseChoice& Database) {
  return Database.Driver == "sqlite" ? SqliteUri(Database.Target) : Database.Target;
}

// The class named on the file's first "object" line.
std::string RootClassOf(const std::string& text) {
  std::istringstream in(text);
  std::string word, name, cls;
  in >> word >> name >> cls;
  return cls;
}

}  // namespace

TDesignSession::TDesignSession(const std::string& FileName, TDatabaseChoice Database)
    : FFileName(FileName), FDatabase(std::move(Database)) {
  if (!FDatabase.Driver.empty()) FConnectionString = SessionConnectionString(FDatabase);
  const std::string text = ReadFile(FileName);
  const TClassInfo* cls = TClassRegistry::Find(RootClassOf(text));
  if (cls && cls->InheritsFrom(TForm::StaticClassInfo())) {
    FOwnedRoot = std::make_unique<TForm>(nullptr);
    FRoot = FOwnedRoot.get();
  } else {
    FApplication = std::make_unique<TIWApplication>(nullptr, "design", "");
    TIWApplication::TCurrentScope scope(FApplication.get());
    FRoot = new TIWAppForm(nullptr);  // the application owns and destroys it
  }
  FRootClass = ReadComponentForDesign(FRoot, text, FileName);
  FRoot->SetDesigning(true);
  FDesigner = std::make_unique<TFormDesigner>(FRoot);
  FOriginalText = text;
  FBeforeText = WriteComponentForDesign(FRoot, FRootClass);
  for (TComponent* c : Components()) {
    if (auto* conn = dynamic_cast<TSQLConnection*>(c)) Adopt(conn);
  }
  ReconcileWithDatabase();
}

void TDesignSession::Adopt(TSQLConnection* Connection) {
  FConnections.push_back({Connection, Connection->Driver(), Connection->ConnectionString()});
  Connection->SetAuditActor(DesignActor());
  if (!FDatabase.Driver.empty()) {
    Connection->SetDriver(FDatabase.Driver);
    Connection->SetConnectionString(FConnectionString);
  }
}

void TDesignSession::ReconcileWithDatabase() {
  if (FDatabase.Driver.empty()) return;
  // The database decides which permission the core guards; the form file may only have lost it.
  for (TComponent* c : Components())
    if (auto* manager = dynamic_cast<TvexSecurityManager*>(c))
      if (std::string note = kalvo::core::ReconcileAdministrationPermission(manager); !note.empty())
        FNotes.push_back(std::move(note));
}

TDesignSession::~TDesignSession() {
  FDesigner.reset();
  FOwnedRoot.reset();  // a desktop root; a page's root is the application's to destroy
  if (FApplication) {
    TIWApplication::TCurrentScope scope(FApplication.get());
    FApplication.reset();
  }
}

TComponent* TDesignSession::Find(const std::string& Name) const {
  if (SameText(Name, FRoot->Name())) return FRoot;
  if (TComponent* c = FRoot->FindComponent(Name)) return c;
  throw Exception("Component " + Name + " not found");
}

std::vector<TComponent*> TDesignSession::Components() const {
  std::vector<TComponent*> out;
  for (int i = 0; i < FRoot->ComponentCount(); ++i) out.push_back(FRoot->Components(i));
  return out;
}

TComponent* TDesignSession::Place(const TClassInfo& Class) {
  std::unique_ptr<TIWApplication::TCurrentScope> scope;
  if (FApplication) scope = std::make_unique<TIWApplication::TCurrentScope>(FApplication.get());
  if (!Class.Create || !Class.InheritsFrom(TComponent::StaticClassInfo()))
    throw Exception(Class.Name + " can't be placed on a form");
  std::string base = Class.Name;
  if (base.size() > 1 && (base[0] == 'T' || base[0] == 't')) base.erase(0, 1);
  std::string name;
  for (int n = 1; name.empty() || FRoot->FindComponent(name); ++n) name = base + std::to_string(n);
  TObject* made = Class.Create(FRoot);
  auto* c = dynamic_cast<TComponent*>(made);
  if (!c) {
    delete made;
    throw Exception(Class.Name + " can't be placed on a form");
  }
  try {
    c->SetName(name);
    if (c->HasParent()) {
      c->SetParentComponent(FRoot);
      // The first cascade spot that no other control placed on the form itself takes.
      auto taken = [&](int at) {
        for (TComponent* other : Components())
          if (other != c && other->HasParent() &&
              (!other->GetParentComponent() || other->GetParentComponent() == FRoot) &&
              IsPublishedProp(other, "Left") && IsPublishedProp(other, "Top") &&
              GetOrdProp(other, "Left") == at && GetOrdProp(other, "Top") == at)
            return true;
        return false;
      };
      int at = 16;
      while (taken(at) && at < 16 + 8 * 40) at += 8;
      if (IsPublishedProp(c, "Left")) SetOrdProp(c, "Left", at);
      if (IsPublishedProp(c, "Top")) SetOrdProp(c, "Top", at);
      // Controls that come without a size would be invisible on the form.
      for (const auto& [prop, size] : {std::pair{"Width", 120}, std::pair{"Height", 25}})
        if (IsPublishedProp(c, prop) && GetOrdProp(c, prop) <= 0) SetOrdProp(c, prop, size);
    }
    c->SetDesigning(true);
  } catch (...) {
    delete c;
    throw;
  }
  if (auto* conn = dynamic_cast<TSQLConnection*>(c)) Adopt(conn);
  FDesigner->Modified();
  return c;
}

void TDesignSession::Remove(TComponent* Component) {
  if (!Component || Component == FRoot) throw Exception("The form itself can't be removed");
  std::erase_if(FConnections, [&](const TConnectionSettings& s) {
    return static_cast<TComponent*>(s.Connection) == Component;
  });
  FDesigner->SetSelection({});
  std::unique_ptr<TIWApplication::TCurrentScope> scope;
  if (FApplication) scope = std::make_unique<TIWApplication::TCurrentScope>(FApplication.get());
  delete Component;
  FDesigner->Modified();
}

std::string TDesignSession::Text() {
  if (FDatabase.Driver.empty()) return WriteComponentForDesign(FRoot, FRootClass);
  // The file keeps its own connection settings; the chosen database is this session's only.
  for (auto& s : FConnections) {
    s.Connection->Close();
    s.Connection->SetDriver(s.Driver);
    s.Connection->SetConnectionString(s.ConnectionString);
  }
  std::string text = WriteComponentForDesign(FRoot, FRootClass);
  for (auto& s : FConnections) {
    s.Connection->SetDriver(FDatabase.Driver);
    s.Connection->SetConnectionString(FConnectionString);
  }
  return text;
}

std::string TDesignSession::SavedText() {
  const std::string after = Text();
  try {
    return KeepLineEndings(FOriginalText, MergeFormText(FOriginalText, FBeforeText, after));
  } catch (const Exception&) {
    // Objects added or removed: the writer's layout for the whole file.
    return KeepLineEndings(FOriginalText, after);
  }
}

void TDesignSession::Save() {
  const std::string after = Text();
  const std::string text = SavedText();
  // A change that writes back what the file says leaves the file alone (its time included).
  if (text != FOriginalText) WriteFileSafely(FFileName, text);
  FOriginalText = text;
  FBeforeText = after;
  FDesigner->ClearModified();
}

void RegisterDesignHost() {
  static const bool done = [] {
    auto cls = [](const char* name) { return &TClassRegistry::Get(name); };
    RegisterComponents("IW Standard", {cls("TIWButton"), cls("TIWLabel"), cls("TIWEdit"),
                                       cls("TIWCheckBox"), cls("TIWRadioGroup"),
                                       cls("TIWImageFile"), cls("TIWRegion"), cls("TIWTreeView")});
    RegisterComponents("IW Data", {cls("TIWDBEdit"), cls("TIWDBLabel"), cls("TIWDBCheckBox")});
    RegisterComponents("Data Access",
                       {cls("TSQLConnection"), cls("TSQLTable"), cls("TDataSource")});
    RegisterComponents("Kalvo Security Core", {cls("TvexSecurityManager"), cls("TvexFormPolicy")});
    Register();
    return true;
  }();
  (void)done;
}
