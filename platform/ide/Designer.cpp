#include "platform/ide/Designer.h"

void TFormDesigner::Modified() {
  FModified = true;
  if (OnModified) OnModified();
}
