// SPDX-License-Identifier: Apache-2.0
// HTML escaping, the one place text becomes HTML.
#pragma once

#include <string>
#include <string_view>

// Escapes & < > " ' for element content and quoted attribute values alike.
std::string HTMLEscape(std::string_view text);
// Appends the escaped text to out.
void AppendHTMLEscaped(std::string& out, std::string_view text);
