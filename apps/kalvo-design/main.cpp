// SPDX-License-Identifier: Apache-2.0
// kalvo-design: the design tool. Opens a form file in a window with the component palette, the
// form's components and an object inspector that uses the registered editors; or, with a
// subcommand, runs one editor operation for scripts and tests.
//
//   kalvo-design FORMFILE [--db PATH | --pg CONNINFO] [--select COMPONENT] [--screenshot PNG]
//   kalvo-design palette
//   kalvo-design components FORMFILE
//   kalvo-design properties FORMFILE COMPONENT
//   kalvo-design value FORMFILE COMPONENT PROPERTY
//   kalvo-design values FORMFILE COMPONENT PROPERTY
//   kalvo-design set FORMFILE COMPONENT PROPERTY TEXT
//   kalvo-design verbs FORMFILE COMPONENT
//   kalvo-design verb FORMFILE COMPONENT INDEX
//   kalvo-design edit FORMFILE COMPONENT [PROPERTY]
//   kalvo-design place FORMFILE CLASS          (prints the new component's name)
//   kalvo-design remove FORMFILE COMPONENT
// Each subcommand takes [--db PATH | --pg CONNINFO]; modal dialogs are shown as windows, or, with
// --answer ok|cancel, answered without a screen (--screenshot PNG saves the dialog first); before
// answering, --type NAME=TEXT, --pick TREE=TEXT and --click NAME work the first dialog's controls
// in the order given (DialogScript.h).
// Exit status: 0 done, 1 an editor's or the form file's error, a dialog's refusal of a scripted
// step or answer, or no display for the window (message on standard error), 2 wrong usage. The
// form file is written only when every scripted answer was carried out, and never after a
// dialog answered Cancel.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/kalvo-design/DesignSession.h"
#include "apps/kalvo-design/DesignWindow.h"
#include "apps/kalvo-design/DialogScript.h"
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/Rtti.h>
#include <kalvo/platform/classes/ScopeExit.h>
#include <kalvo/platform/desktop/Desktop.h>
#include <kalvo/platform/desktop/Forms.h>
#include <kalvo/platform/ide/Registry.h>

namespace {

int Usage() {
  std::cerr << "usage: kalvo-design FORMFILE [--db PATH | --pg CONNINFO] [--select COMPONENT] "
               "[--screenshot PNG]\n"
               "       kalvo-design palette\n"
               "       kalvo-design components|properties|value|values|set|verbs|verb|edit "
               "FORMFILE [COMPONENT [PROPERTY|INDEX [TEXT]]]\n"
               "       kalvo-design place FORMFILE CLASS | remove FORMFILE COMPONENT\n"
               "                    [--db PATH | --pg CONNINFO] [--answer ok|cancel] "
               "[--screenshot PNG]\n"
               "                    [--type NAME=TEXT | --pick TREE=TEXT | --click NAME]...\n";
  return 2;
}

struct TOptions {
  std::string Command;            // empty: the window
  std::vector<std::string> Args;  // positional arguments after the command
  TDatabaseChoice Database;
  std::string Answer;  // "ok", "cancel" or empty
  std::string Screenshot;
  std::string Select;
  std::vector<TDialogStep> Steps;  // worked in the first dialog before answering it
};

const std::map<std::string, std::pair<std::size_t, std::size_t>> kCommands{
    {"palette", {0, 0}}, {"components", {1, 1}}, {"properties", {2, 2}}, {"value", {3, 3}},
    {"values", {3, 3}},  {"set", {4, 4}},        {"verbs", {2, 2}},      {"verb", {3, 3}},
    {"edit", {2, 3}},    {"place", {2, 2}},      {"remove", {2, 2}},
};

bool Parse(int argc, char** argv, TOptions& o) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (a == "--db") {
      o.Database.Driver = "sqlite";
      if (!value(o.Database.Target)) return false;
    } else if (a == "--pg") {
      o.Database.Driver = "postgresql";
      if (!value(o.Database.Target)) return false;
    } else if (a == "--answer") {
      if (!value(o.Answer) || (o.Answer != "ok" && o.Answer != "cancel")) return false;
    } else if (a == "--screenshot") {
      if (!value(o.Screenshot)) return false;
    } else if (a == "--select") {
      if (!value(o.Select)) return false;
    } else if (a == "--type" || a == "--pick" || a == "--click") {
      std::string arg;
      TDialogStep step;
      if (!value(arg) || !ParseDialogStep(a.substr(2), arg, step)) return false;
      o.Steps.push_back(step);
    } else if (a.size() > 1 && a[0] == '-' && a.substr(0, 2) == "--") {
      return false;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty()) return false;
  auto it = kCommands.find(positional[0]);
  if (it == kCommands.end()) {
    if (positional.size() != 1) return false;
    o.Args = positional;
    return o.Answer.empty();
  }
  o.Command = positional[0];
  o.Args.assign(positional.begin() + 1, positional.end());
  if (!o.Screenshot.empty() && o.Answer.empty()) o.Answer = "ok";
  if (!o.Steps.empty() && o.Answer.empty()) return false;
  return o.Args.size() >= it->second.first && o.Args.size() <= it->second.second &&
         o.Select.empty();
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw Exception("Cannot write " + name);
}

// What became of the scripted answers: a refusal or a dialog that stayed open means the script
// was not carried out (exit status 1, the form file left alone); a cancelled dialog leaves the
// form file alone too, whatever the editor marked.
struct TScriptOutcome {
  int Refusals = 0;
  bool NotClosed = false;
  bool Cancelled = false;
  bool CarriedOut() const { return Refusals == 0 && !NotClosed; }
};
TScriptOutcome GOutcome;

// Answers every modal form: clicks the form's button for that result when it has one (so its
// handler runs; for OK, else the default button, whose handler may check before closing), else
// answers the result itself; says which dialog it answered, and when the dialog refused to close.
// Each refusal a dialog reports goes to standard error.
void InstallAnswer(const std::string& answer, const std::string& screenshot,
                   std::vector<TDialogStep> steps) {
  SetRefusalHook([](TForm& f, const std::string& message) {
    std::cerr << "kalvo-design: " << f.Caption() << ": " << message << "\n";
    ++GOutcome.Refusals;
  });
  SetModalHook([answer, screenshot, steps = std::move(steps)](TForm& f) mutable {
    RunDialogSteps(f, steps);
    steps.clear();
    if (!screenshot.empty()) WriteFile(screenshot, f.Screenshot());
    const int result = answer == "cancel" ? mrCancel : mrOk;
    std::cout << f.Caption() << ": " << answer << "\n";
    if (result == mrCancel) GOutcome.Cancelled = true;
    TButton* press = nullptr;
    for (int i = 0; i < f.ComponentCount() && !press; ++i)
      if (auto* b = dynamic_cast<TButton*>(f.Components(i)); b && b->ModalResult() == result)
        press = b;
    if (!press && result == mrOk) press = f.DefaultButton();
    if (!press) return result;
    const int refusals = GOutcome.Refusals;
    press->Click();
    if (f.ModalResult() == mrNone) {
      std::cout << f.Caption() << ": not closed\n";
      GOutcome.NotClosed = true;
      if (GOutcome.Refusals == refusals)
        std::cerr << "kalvo-design: " << f.Caption() << ": the dialog did not close\n";
    }
    return mrNone;
  });
}

std::unique_ptr<TPropertyEditor> PropertyEditor(TDesignSession& s, const std::string& component,
                                                const std::string& path) {
  return CreatePropertyEditor(DesignRegistry(), &s.Designer(), {s.Find(component)}, path);
}

// Writes the form file only when the editor marked it modified and every scripted answer was
// carried out as given (a cancelled dialog changes nothing on the command line).
void SaveWhenModified(TDesignSession& s) {
  if (s.Designer().IsModified() && GOutcome.CarriedOut() && !GOutcome.Cancelled) s.Save();
}

int RunCommand(const TOptions& o) {
  if (o.Command == "palette") {
    for (const TPalettePage& page : DesignRegistry().Palette()) {
      std::cout << page.Name << "\n";
      for (const TClassInfo* c : page.Components) std::cout << "  " << c->Name << "\n";
    }
    return 0;
  }
  TDesignSession s(o.Args[0], o.Database);
  for (const std::string& note : s.Notes()) std::cerr << "kalvo-design: " << note << "\n";
  const std::string& component = o.Args.size() > 1 ? o.Args[1] : std::string();
  if (o.Command == "components") {
    for (TComponent* c : s.Components()) std::cout << c->Name() << ": " << c->ClassName() << "\n";
  } else if (o.Command == "properties") {
    TComponent* c = s.Find(component);
    for (const std::string& path : PropertyPaths(c))
      std::cout << path << " = " << PropertyEditor(s, component, path)->GetValue() << "\n";
  } else if (o.Command == "value") {
    std::cout << PropertyEditor(s, component, o.Args[2])->GetValue() << "\n";
  } else if (o.Command == "values") {
    PropertyEditor(s, component, o.Args[2])->GetValues([](const std::string& v) {
      std::cout << v << "\n";
    });
  } else if (o.Command == "set") {
    PropertyEditor(s, component, o.Args[2])->SetValue(o.Args[3]);
    SaveWhenModified(s);
  } else if (o.Command == "verbs") {
    auto e = CreateComponentEditor(DesignRegistry(), s.Find(component), &s.Designer());
    for (int i = 0; i < e->GetVerbCount(); ++i) std::cout << e->GetVerb(i) << "\n";
  } else if (o.Command == "verb") {
    int index = 0;
    try {
      index = std::stoi(o.Args[2]);
    } catch (const std::exception&) {
      throw Exception("'" + o.Args[2] + "' is not a verb index");
    }
    CreateComponentEditor(DesignRegistry(), s.Find(component), &s.Designer())->ExecuteVerb(index);
    SaveWhenModified(s);
  } else if (o.Command == "place") {
    const TClassInfo* cls = TClassRegistry::Find(o.Args[1]);
    if (!cls) throw Exception("Class " + o.Args[1] + " not found");
    std::cout << s.Place(*cls)->Name() << "\n";
    SaveWhenModified(s);
  } else if (o.Command == "remove") {
    s.Remove(s.Find(component));
    SaveWhenModified(s);
  } else if (o.Command == "edit") {
    if (o.Args.size() == 3)
      PropertyEditor(s, component, o.Args[2])->Edit();
    else
      CreateComponentEditor(DesignRegistry(), s.Find(component), &s.Designer())->Edit();
    SaveWhenModified(s);
  }
  return GOutcome.CarriedOut() ? 0 : 1;
}

// Qt aborts without a display; say what to do instead.
bool DisplayMissing() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string p = platform ? platform : "";
  if (!p.empty() && p.rfind("xcb", 0) != 0 && p.rfind("wayland", 0) != 0) return false;
  auto set = [](const char* name) { return std::getenv(name) && *std::getenv(name); };
  return !set("DISPLAY") && !set("WAYLAND_DISPLAY");
}

int NoDisplay() {
  std::cerr << "kalvo-design: the design window needs a display, and none is set (DISPLAY, "
               "WAYLAND_DISPLAY).\n"
               "  Run it in a desktop session or under xvfb-run; with QT_QPA_PLATFORM=offscreen "
               "it draws without one\n"
               "  (--screenshot PNG); the subcommands (palette, components, properties, value, "
               "values, set, verbs,\n"
               "  and verb or edit with --answer) need none.\n";
  return 1;
}

}  // namespace

// Qt wants a private runtime directory; without one from the session, the tool makes its own
// for the run (removed at exit by the caller). Empty when the session has one or none was made.
std::string MakeRuntimeDir() {
  if (std::getenv("XDG_RUNTIME_DIR")) return {};
  std::string t =
      std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/kalvo-design-XXXXXX";
  if (!mkdtemp(t.data())) return {};
  setenv("XDG_RUNTIME_DIR", t.c_str(), 1);
  return t;
}

int main(int argc, char** argv) {
  TOptions o;
  if (!Parse(argc, argv, o)) return Usage();
  const std::string runtimeDir = MakeRuntimeDir();
  TScopeExit removeRuntimeDir([&runtimeDir] {
    std::error_code ignored;  // a directory that can't go stays; the run's answer is what counts
    if (!runtimeDir.empty()) std::filesystem::remove_all(runtimeDir, ignored);
  });
  // Only a dialog that nobody answers, or the window itself, needs a screen.
  const bool needsScreen = o.Command.empty()
                               ? o.Screenshot.empty()
                               : (o.Command == "edit" || o.Command == "verb") && o.Answer.empty();
  if (!needsScreen) EnsureOffscreenWhenUnset();
  if (needsScreen && DisplayMissing()) return NoDisplay();
  try {
    TDesktopApplication app(argc, argv);
    RegisterDesignHost();
    if (!o.Answer.empty()) InstallAnswer(o.Answer, o.Screenshot, o.Steps);
    if (!o.Command.empty()) return RunCommand(o);
    TDesignSession session(o.Args[0], o.Database);
    for (const std::string& note : session.Notes()) std::cerr << "kalvo-design: " << note << "\n";
    TDesignWindow window(session);
    if (!o.Select.empty()) window.SelectComponent(o.Select);
    if (!o.Screenshot.empty()) {
      WriteFile(o.Screenshot, window.Form().Screenshot());
      return 0;
    }
    window.Form().Show();
    return app.Run();
  } catch (const Exception& e) {
    std::cerr << "kalvo-design: " << e.Message() << "\n";
    return 1;
  }
}
