// SPDX-License-Identifier: Apache-2.0
// A QR code drawn as inline SVG markup (libqrencode), for a page that shows a secret to scan.
//
// Contract: the markup is the page's own (no text of the input appears in it, only modules), so
// it may be rendered raw; it carries no script or style element and needs nothing the pages'
// Content-Security-Policy forbids. Exception "The text is too long for a QR code." when
// libqrencode can't encode it.
#pragma once

#include <string>

namespace vexpages {

// An <svg> of Size CSS pixels square (with a four-module quiet zone), role="img" with Label as its
// accessible name (escaped).
std::string QrSvg(const std::string& Text, int Size, const std::string& Label);

}  // namespace vexpages
