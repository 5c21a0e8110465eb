// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/desktop/Desktop.h>

#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <iostream>

#include <kalvo/platform/classes/Exceptions.h>

namespace {
TDesktopApplication* GInstance = nullptr;
TModalHook GModalHook;
TShellOpenHook GShellOpenHook;
TRefusalHook GRefusalHook;

// Starts the desktop's opener on Target with an argument vector: no shell ever sees the text, so
// an address can't smuggle a command in. Detached, so a browser that stays open holds nothing.
void SpawnOpener(const std::string& target) {
  if (TDesktopApplication::Instance() &&
      TDesktopApplication::Instance()->PlatformName() == "offscreen") {
    std::cerr << "offscreen: not opening " << target << "\n";
    return;
  }
  // xdg-open would read a leading "-" as an option of its own.
  if (target.empty() || target[0] == '-') {
    std::cerr << "not opening '" << target << "'\n";
    return;
  }
  if (!QProcess::startDetached("xdg-open", {QString::fromStdString(target)}))
    std::cerr << "could not start xdg-open for " << target << "\n";
}
}  // namespace

struct TDesktopApplication::TImpl {
  QApplication App;
  TImpl(int& argc, char** argv) : App(argc, argv) {}
};

TDesktopApplication::TDesktopApplication(int& argc, char** argv) {
  if (GInstance) throw EComponentError("A desktop application already exists");
  FImpl = std::make_unique<TImpl>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(true);
  GInstance = this;
}

TDesktopApplication::~TDesktopApplication() { GInstance = nullptr; }

TDesktopApplication* TDesktopApplication::Instance() { return GInstance; }

int TDesktopApplication::Run() { return QApplication::exec(); }

void TDesktopApplication::ProcessEvents() { QApplication::processEvents(); }

std::string TDesktopApplication::PlatformName() const {
  return QGuiApplication::platformName().toStdString();
}

int TDesktopApplication::TopLevelWindowCount() const {
  return static_cast<int>(QApplication::topLevelWidgets().size());
}

void EnsureOffscreenWhenUnset() {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

void PostToEventLoop(std::function<void()> Call) {
  if (!GInstance) return;
  QTimer::singleShot(0, QCoreApplication::instance(), std::move(Call));
}

void SetModalHook(TModalHook Hook) { GModalHook = std::move(Hook); }
const TModalHook& ModalHook() { return GModalHook; }

void SetRefusalHook(TRefusalHook Hook) { GRefusalHook = std::move(Hook); }
void ReportRefusal(TForm& Form, const std::string& Message) {
  if (GRefusalHook) GRefusalHook(Form, Message);
}

void SetShellOpenHook(TShellOpenHook Hook) { GShellOpenHook = std::move(Hook); }

void ShellOpen(const std::string& Target) {
  if (GShellOpenHook)
    GShellOpenHook(Target);
  else
    SpawnOpener(Target);
}
