// SPDX-License-Identifier: Apache-2.0
#include <kalvo/password/internal/QrSvg.h>

#include <qrencode.h>

#include <memory>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/web/Html.h>

namespace vexpages {

std::string QrSvg(const std::string& Text, int Size, const std::string& Label) {
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(Text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
  if (!code) throw Exception("The text is too long for a QR code.");
  const int width = code->width;
  const int quiet = 4;
  const int box = width + 2 * quiet;
  // One path of unit squares: a few kilobytes, drawn crisp at any size.
  std::string path;
  for (int y = 0; y < width; ++y)
    for (int x = 0; x < width; ++x)
      if (code->data[y * width + x] & 1)
        path += "M" + std::to_string(x + quiet) + " " + std::to_string(y + quiet) + "h1v1h-1z";
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"" +
         HTMLEscape(Label) + "\" width=\"" + std::to_string(Size) + "\" height=\"" +
         std::to_string(Size) + "\" viewBox=\"0 0 " + std::to_string(box) + " " +
         std::to_string(box) + "\" shape-rendering=\"crispEdges\"><rect width=\"" +
         std::to_string(box) + "\" height=\"" + std::to_string(box) +
         "\" fill=\"#fff\"/><path fill=\"#000\" d=\"" + path + "\"/></svg>";
}

}  // namespace vexpages
