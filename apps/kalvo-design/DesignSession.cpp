#include "apps/kalvo-design/DesignSession.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core-contract/Schema.h"
#include "core-contract/SecurityManager.h"
#include "design/uIWSecuReg.h"
#include "platform/classes/FormFile.h"
#include "platform/classes/Rtti.h"
#include "platform/db/DataSet.h"
#include "platform/db/SqlConnection.h"
#include "platform/desktop/Forms.h"
#include "platform/ide/FormMerge.h"
#include "platform/ide/Registry.h"
#include "platform/web/AppForm.h"
#include "platform/web/Application.h"

namespace {

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw Exception("Cannot open " + name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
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
  const std::string text = ReadFile(FileName);
  const TClassInfo* cls = TClassRegistry::Find(RootClassOf(text));
  if (cls && cls->InheritsFrom(TForm::StaticClassInfo())) {
    FRoot = new TForm(nullptr);
    FOwnsRoot = true;
  } else {
    FApplication = std::make_unique<TIWApplication>(nullptr, "design", "");
    TIWApplication::TCurrentScope scope(FApplication.get());
    FRoot = new TIWAppForm(nullptr);  // the application owns and destroys it
  }
  try {
    FRootClass = ReadComponentForDesign(FRoot, text, FileName);
  } catch (...) {
    if (FOwnsRoot) delete FRoot;
    throw;
  }
  FRoot->SetDesigning(true);
  FDesigner = std::make_unique<TFormDesigner>(FRoot);
  FOriginalText = text;
  FBeforeText = WriteComponentForDesign(FRoot, FRootClass);
  for (TComponent* c : Components()) {
    auto* conn = dynamic_cast<TSQLConnection*>(c);
    if (!conn) continue;
    FConnections.push_back({conn, conn->Driver(), conn->ConnectionString()});
    if (!FDatabase.Driver.empty()) {
      conn->SetDriver(FDatabase.Driver);
      conn->SetConnectionString(FDatabase.Target);
    }
  }
  if (FDatabase.Driver.empty()) return;
  // The database decides which permission the core guards; the form file may only have lost it.
  for (TComponent* c : Components())
    if (auto* manager = dynamic_cast<TvexSecurityManager*>(c))
      if (std::string note = vexcore::ReconcileAdministrationPermission(manager); !note.empty())
        FNotes.push_back(std::move(note));
}

TDesignSession::~TDesignSession() {
  FDesigner.reset();
  if (FOwnsRoot) delete FRoot;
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
    s.Connection->SetConnectionString(FDatabase.Target);
  }
  return text;
}

std::string TDesignSession::SavedText() {
  const std::string after = Text();
  try {
    return MergeFormText(FOriginalText, FBeforeText, after);
  } catch (const Exception&) {
    // Objects added or removed: the writer's layout for the whole file.
    return after;
  }
}

void TDesignSession::Save() {
  const std::string after = Text();
  const std::string text = SavedText();
  const std::string temp = FFileName + ".saving";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw Exception("Cannot write " + temp);
    out << text;
    out.flush();
    if (!out) throw Exception("Cannot write " + temp);
  }
  if (std::rename(temp.c_str(), FFileName.c_str()) != 0) {
    std::remove(temp.c_str());
    throw Exception("Cannot replace " + FFileName);
  }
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
