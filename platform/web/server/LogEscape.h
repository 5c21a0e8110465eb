// SPDX-License-Identifier: Apache-2.0
// IWLogEscape for the web layer: the escaping lives with the class library, so that the core and
// the tools print outside text the way the server log does without reaching into this layer.
#pragma once

#include <kalvo/platform/classes/LogEscape.h>
