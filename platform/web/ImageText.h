// SPDX-License-Identifier: Apache-2.0
// What an image shown by URL stands for, in words: the text alternative of an icon that carries
// meaning, such as a tree item's icon telling a user from a group.
//
// Contracts: one process-wide table, filled by whoever registers the images (usually next to
// TIWServerController::AddImageResource) and read while pages render; thread-safe. Setting a
// URL again replaces its text; an empty text removes it. An image without a description is
// decorative (alt="").
#pragma once

#include <string>
#include <string_view>

void SetImageDescription(const std::string& url, const std::string& text);
// The description of the image at url, "" when none was set.
std::string ImageDescription(std::string_view url);
