// SPDX-License-Identifier: Apache-2.0
// main() of the test programs that show desktop forms: Qt on its offscreen platform unless the
// caller chose one, a private runtime directory, one desktop application for the whole run, and
// after every test a check that no window was left behind (LeakSanitizer can't see a top-level
// widget that is still listed by Qt).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <kalvo/platform/classes/ScopeExit.h>
#include <kalvo/platform/desktop/Desktop.h>

// Fontconfig keeps caches for the life of the process; Qt's own libraries are not suppressed, so
// that a leak in our slots or forms still shows.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {
class TNoWindowLeft : public testing::EmptyTestEventListener {
 public:
  explicit TNoWindowLeft(TDesktopApplication& app) : FApp(app) {}
  void OnTestEnd(const testing::TestInfo& info) override {
    FApp.ProcessEvents();
    int left = FApp.TopLevelWindowCount();
    if (left != 0) {
      ADD_FAILURE() << info.name() << " left " << left << " top-level window(s) behind";
    }
  }

 private:
  TDesktopApplication& FApp;
};

// ctest gives each test program a private runtime directory; run by hand without one, the
// program makes its own and removes it at exit.
std::string MakeRuntimeDir() {
  if (getenv("XDG_RUNTIME_DIR")) return {};
  std::string t = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/kalvo-xdg-XXXXXX";
  if (!mkdtemp(t.data())) return {};
  setenv("XDG_RUNTIME_DIR", t.c_str(), 1);
  return t;
}
}  // namespace

int main(int argc, char** argv) {
  EnsureOffscreenWhenUnset();
  const std::string runtimeDir = MakeRuntimeDir();
  TScopeExit removeRuntimeDir([&runtimeDir] {
    std::error_code ignored;
    if (!runtimeDir.empty()) std::filesystem::remove_all(runtimeDir, ignored);
  });
  testing::InitGoogleTest(&argc, argv);
  int result;
  {
    TDesktopApplication app(argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new TNoWindowLeft(app));
    result = RUN_ALL_TESTS();
  }
  return result;
}
