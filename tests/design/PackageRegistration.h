// SPDX-License-Identifier: Apache-2.0
// The package's registration, made once per test program as a design host makes it once per
// process (registering twice would list every palette component twice).
#pragma once

#include <kalvo/design/uIWSecuReg.h>

inline void RegisterPackageOnce() {
  static const bool done = (Register(), true);
  (void)done;
}
