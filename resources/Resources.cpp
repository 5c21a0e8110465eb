// SPDX-License-Identifier: Apache-2.0
// The resources library's own source: the embedded files are generated sources beside it, so the
// library has at least one translation unit even before any form file exists.
namespace kalvo::resources {
[[maybe_unused]] extern const int kEmbedded;
const int kEmbedded = 0;
}  // namespace kalvo::resources
