// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/Multipart.h>

#include <kalvo/platform/classes/StringList.h>

namespace {

std::string Trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  std::size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// The value of parameter `name` in a header's parameters ("form-data; name="x"; filename="y"").
// Quoted values may hold escaped quotes; found says whether the parameter was there at all.
std::string Parameter(std::string_view header, const std::string& name, bool& found) {
  found = false;
  std::size_t i = header.find(';');
  while (i != std::string_view::npos && i < header.size()) {
    ++i;
    while (i < header.size() && (header[i] == ' ' || header[i] == '\t')) ++i;
    std::size_t eq = header.find('=', i);
    if (eq == std::string_view::npos) return "";
    std::string key = LowerCase(Trim(header.substr(i, eq - i)));
    std::size_t v = eq + 1;
    std::string value;
    std::size_t next;
    if (v < header.size() && header[v] == '"') {
      std::size_t k = v + 1;
      while (k < header.size() && header[k] != '"') {
        if (header[k] == '\\' && k + 1 < header.size()) ++k;
        value += header[k++];
      }
      next = header.find(';', k);
    } else {
      next = header.find(';', v);
      value = Trim(header.substr(v, next == std::string_view::npos ? header.size() - v : next - v));
    }
    if (key == name) {
      found = true;
      return value;
    }
    i = next;
  }
  return "";
}

// A browser sends only the file's own name, an old one its whole path: only the name is kept.
std::string BaseName(const std::string& name) {
  std::size_t s = name.find_last_of("/\\");
  return s == std::string::npos ? name : name.substr(s + 1);
}

bool ReadHeaders(std::string_view block, TIWFormPart& part, std::string& error) {
  bool disposition = false;
  std::size_t i = 0;
  while (i < block.size()) {
    std::size_t e = block.find("\r\n", i);
    if (e == std::string_view::npos) e = block.size();
    std::string_view line = block.substr(i, e - i);
    i = e + 2;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      error = "a part header without a colon";
      return false;
    }
    std::string key = LowerCase(Trim(line.substr(0, colon)));
    std::string_view value = line.substr(colon + 1);
    if (key == "content-disposition") {
      std::string kind = LowerCase(Trim(value.substr(0, value.find(';'))));
      if (kind != "form-data") {
        error = "a part that is not form-data";
        return false;
      }
      bool found = false;
      part.Name = Parameter(value, "name", found);
      if (!found) {
        error = "a part without a name";
        return false;
      }
      part.FileName = BaseName(Parameter(value, "filename", part.IsFile));
      disposition = true;
    } else if (key == "content-type") {
      std::string v = Trim(value);
      part.ContentType = LowerCase(Trim(std::string_view(v).substr(0, v.find(';'))));
    }
  }
  if (!disposition) error = "a part without Content-Disposition";
  return disposition;
}

}  // namespace

std::string IWMultipartBoundary(const std::string& contentType) {
  std::string kind =
      LowerCase(Trim(std::string_view(contentType).substr(0, contentType.find(';'))));
  if (kind != "multipart/form-data") return "";
  bool found = false;
  std::string b = Parameter(contentType, "boundary", found);
  if (b.empty() || b.size() > 70) return "";
  return b;
}

bool IWParseMultipart(std::string_view body, const std::string& boundary,
                      std::vector<TIWFormPart>& parts, std::string& error) {
  parts.clear();
  auto fail = [&](const std::string& why) {
    parts.clear();
    error = why;
    return false;
  };
  if (boundary.empty()) return fail("no boundary");
  const std::string first = "--" + boundary;
  const std::string delimiter = "\r\n--" + boundary;
  // The preamble before the first boundary is ignored (RFC 2046), as is the epilogue after the
  // last one.
  std::size_t pos;
  if (body.substr(0, first.size()) == first)
    pos = first.size();
  else if (std::size_t f = body.find(delimiter); f != std::string_view::npos)
    pos = f + delimiter.size();
  else
    return fail("no boundary in the body");
  for (;;) {
    if (body.substr(pos, 2) == "--") return true;  // the closing boundary
    // Transport padding after a boundary, then its line end.
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    if (body.substr(pos, 2) != "\r\n") return fail("a boundary not followed by a line end");
    pos += 2;
    if (parts.size() == kMaxParts) return fail("too many parts");
    std::size_t headerEnd = body.find("\r\n\r\n", pos);
    std::size_t headerLen =
        headerEnd == std::string_view::npos ? body.size() - pos : headerEnd - pos;
    if (headerLen > kMaxPartHeader) return fail("a part header too long");
    if (headerEnd == std::string_view::npos) return fail("a part without a body");
    TIWFormPart part;
    if (!ReadHeaders(body.substr(pos, headerLen), part, error)) return fail(error);
    std::size_t dataStart = headerEnd + 4;
    std::size_t next = body.find(delimiter, dataStart);
    if (next == std::string_view::npos) return fail("a part without its closing boundary");
    part.Data.assign(body.substr(dataStart, next - dataStart));
    parts.push_back(std::move(part));
    pos = next + delimiter.size();
  }
}
