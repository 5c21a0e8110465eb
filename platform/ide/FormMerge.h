// SPDX-License-Identifier: Apache-2.0
// Saving a designed form without disturbing its file: the designer's changes are written into the
// file's own text, line by line, so that what no editor changed stays byte for byte as it was
// (order, layout, values written in another spelling, properties stored at their defaults).
#pragma once

#include <string>
#include <string_view>

// Original: the file as it was read. Before: the form writer's text of the form right after
// reading; After: the writer's text now. Every property whose text differs between Before and
// After is replaced, inserted (after the object's last property) or removed in Original, in the
// object of the same name. An object that After no longer holds loses its lines; an object new
// in After is inserted, in the writer's text, at the end of the object that holds it. Nothing
// else changes. Raises Exception "The form's objects changed" when that can't keep the rest as
// it was (objects kept in another order or in another parent, a kept object inside a removed
// one, a new root) and Exception "<what> at line <n>" for text that is no form file; the caller
// then writes After.
std::string MergeFormText(std::string_view Original, std::string_view Before,
                          std::string_view After);
