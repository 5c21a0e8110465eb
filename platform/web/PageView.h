// SPDX-License-Identifier: Apache-2.0
// The page as a browser would have it after applying answers, kept as the form's HTML text (for
// TIWTestDriver): element replacement by id with kept elements, tree data ops, and the check
// that such a view equals a fresh rendering.
//
// Contracts:
// - The markup is the framework's own: well-formed, generated, attribute values quoted with '"'
//   and escaped, so an element is found by its ` id="X"` attribute and its end by matching tags
//   of its name (void elements end with their tag).
// - Every function raises Exception with a message naming the id when the view does not have
//   what an op refers to (the browser would reload: the answer did not fit what it showed).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// Replaces the element `id` of view by html ("IWForm": the whole view), each
// <iw-keep data-id="X"></iw-keep> in html standing for element X as the view has it now.
void IWViewReplace(std::string& view, const std::string& id, const std::string& html);
// Applies an "items" op to the data block of its tree (and the tree element's data-iw-gen).
void IWViewItems(std::string& view, const nlohmann::json& op);
// "" when view and fresh show the same page: the HTML equal with the trees' data blocks set
// aside, and each pair of data blocks equal as JSON values. Otherwise where they first differ,
// with both texts around it.
std::string IWViewDifference(const std::string& view, const std::string& fresh);
