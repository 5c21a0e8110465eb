// SPDX-License-Identifier: Apache-2.0
// The table of resources embedded into the binary at build time (images, form files), looked up by
// name without regard to case. Thread-safe: the table has a lock of its own (checked by clang's
// -Wthread-safety, Mutex.h); a resource found stays valid as long as the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TResource {
  std::string_view Name;  // as registered ("IW_GFX_user", "TIWSecDlgForm")
  std::string_view Data;  // the file's bytes; lives as long as the program
};

// Called by the generated resource sources at start-up; a second resource of the same name (any
// case) replaces nothing and raises EComponentError.
void RegisterResource(std::string_view name, std::string_view data);
// nullptr when there is none of that name.
const TResource* FindResource(std::string_view name);
// EResNotFound "Resource <name> not found".
const TResource& GetResource(std::string_view name);
std::vector<const TResource*> AllResources();
