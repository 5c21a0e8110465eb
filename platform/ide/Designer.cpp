// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/ide/Designer.h>

void TFormDesigner::Modified() {
  FModified = true;
  if (OnModified) OnModified();
}
