// SPDX-License-Identifier: Apache-2.0
// A zip archive of files held in memory (libzip), for downloads of several files at once.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kalvo::admin {

// The archive's bytes: each (name, data) one deflated entry, in order. Exception "The zip
// archive could not be made: <reason>" when libzip fails.
std::string ZipFiles(const std::vector<std::pair<std::string, std::string>>& Files);

}  // namespace kalvo::admin
