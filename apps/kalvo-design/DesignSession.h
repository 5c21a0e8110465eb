// SPDX-License-Identifier: Apache-2.0
// One form file opened for design: its components read into a stand-in of the framework's form
// class, its SQL connections pointed at the chosen database, the designer, and saving back.
//
// Contracts:
// - Open reads the file with the design-time reader (handlers stay names; the form's own class
//   does not run). A desktop form's file is read into a TForm, any other into a TIWAppForm (which
//   lives in a web application of its own, made current for the session's lifetime).
// - With a database given, every TSQLConnection of the form uses it instead of what the file
//   says. A SQLite database must exist (Exception "no such database: <path>"; an empty file is
//   one) and is opened read-only when this process may not write it. Every connection records
//   "design:<operating-system user>" as the audit trail's actor. Save writes the file's own
//   connection settings back, so a save keeps everything that no editor changed: the changes are
//   merged into the file's own text (FormMerge.h), which keeps its order and layout, and its line
//   endings. Save writes safely (SafeFile.h) and leaves a file alone whose text would not change.
// - Read errors (EReadError naming file and line) and I/O errors (Exception) propagate.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <kalvo/platform/ide/Designer.h>

class TComponent;
class TIWApplication;
struct TClassInfo;
class TSQLConnection;

struct TDatabaseChoice {
  std::string Driver;  // "sqlite", "postgresql"; empty: as the form file says
  std::string Target;  // file path or conninfo
};

class TDesignSession {
 public:
  TDesignSession(const std::string& FileName, TDatabaseChoice Database);
  ~TDesignSession();
  TDesignSession(const TDesignSession&) = delete;
  TDesignSession& operator=(const TDesignSession&) = delete;

  TComponent* Root() const { return FRoot; }
  TFormDesigner& Designer() { return *FDesigner; }
  const std::string& FileName() const { return FFileName; }
  const std::string& RootClassName() const { return FRootClass; }
  // The component of that name, or the root itself; Exception "Component <name> not found".
  TComponent* Find(const std::string& Name) const;
  // Components of the form in creation order (not the root).
  std::vector<TComponent*> Components() const;

  // Places a new component of the class on the form: owned by the root, named after the class
  // without its "T" and the first free number ("IWButton1"), a control on the root at the next
  // free cascade place (Left/Top 16, 24, ...) and 120 x 25 when its class gives it no size; a
  // connection uses the session's database. Marks
  // the designer modified and answers it. Exception "<class> can't be placed on a form" for a
  // class that is no component or can't be made.
  TComponent* Place(const TClassInfo& Class);
  // Removes a component of the form (not the root): what referred to it lets go (free
  // notification); marks the designer modified.
  void Remove(TComponent* Component);

  // What the tool must tell the user about the form and the chosen database: where a security
  // manager's AdministrationPermission and the database's disagree (the database's is kept), one
  // line each. A database that names none learns the form's (kalvo::core::
  // ReconcileAdministrationPermission).
  const std::vector<std::string>& Notes() const { return FNotes; }

  // The form writer's text of the form now (the file's own connection settings).
  std::string Text();
  // The file's text as Save would write it now.
  std::string SavedText();
  void Save();

 private:
  // Points a connection of the form at the session's database and actor, remembering the file's
  // own settings for saving.
  void Adopt(TSQLConnection* Connection);
  // Gathers Notes(): the database's administration permission against each manager's.
  void ReconcileWithDatabase();
  struct TConnectionSettings {
    TSQLConnection* Connection;
    std::string Driver, ConnectionString;
  };
  std::string FFileName;
  TDatabaseChoice FDatabase;
  std::string FConnectionString;  // what the form's connections use while designing
  std::unique_ptr<TIWApplication> FApplication;
  TComponent* FRoot = nullptr;
  // The root when the session owns it (a desktop form); a page's root is its application's.
  std::unique_ptr<TComponent> FOwnedRoot;
  std::string FRootClass;
  std::string FOriginalText;  // the file as last read or saved
  std::string FBeforeText;    // the writer's text of the form as last read or saved
  std::unique_ptr<TFormDesigner> FDesigner;
  std::vector<TConnectionSettings> FConnections;
  std::vector<std::string> FNotes;
};

// The design host's own palette (the framework's and the data components) and the package's
// registration, once per process.
void RegisterDesignHost();
