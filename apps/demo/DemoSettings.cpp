#include "apps/demo/DemoSettings.h"

TDemoSettings& DemoSettings() {
  static TDemoSettings settings;
  return settings;
}
