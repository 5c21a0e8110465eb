// main() of the test programs that show desktop forms: Qt on its offscreen platform unless the
// caller chose one, a private runtime directory, one desktop application for the whole run, and
// after every test a check that no window was left behind (LeakSanitizer can't see a top-level
// widget that is still listed by Qt).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/desktop/Desktop.h"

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
}  // namespace

int main(int argc, char** argv) {
  EnsureOffscreenWhenUnset();
  if (!getenv("XDG_RUNTIME_DIR")) {
    std::string dir =
        std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/kalvo-xdg-XXXXXX";
    if (mkdtemp(dir.data())) setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  testing::InitGoogleTest(&argc, argv);
  TDesktopApplication app(argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new TNoWindowLeft(app));
  return RUN_ALL_TESTS();
}
