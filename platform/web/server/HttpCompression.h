// SPDX-License-Identifier: Apache-2.0
// Compressed answers: the content coding a request accepts (Accept-Encoding) and zlib's gzip or
// deflate of an answer's body, with the answer's secrets kept out of the compression.
//
// Contracts:
// - IWEncodeAnswer is what the server controller applies to every answer. It compresses a body
//   of a compressible type (text, JSON, script, style, SVG, icons) of at least kIWCompressMinBytes
//   when the request accepts gzip or deflate, sets Content-Encoding, and marks every answer of a
//   compressible type "Vary: Accept-Encoding" (caches must not hand a compressed copy to a client
//   that did not ask for it). An answer that already has a Content-Encoding is left alone; so is
//   a request without Accept-Encoding (the in-process test driver's), which gets the body as is.
// - Compression-oracle safety (BREACH): a page and an event answer carry the session's CSRF token
//   beside text a user can put in (names, typed values). If that text could be compressed against
//   the token, the answer's size would tell whether a guess matched. The token is therefore
//   stored, not compressed, in a deflate block of its own, and no other part of the body can
//   refer to it or be referred to by it (each part is a compression stream of its own). The
//   secrets are the values behind kIWSecretMarkers up to the next '"'; a unit that writes another
//   secret into an answer body must add its marker there. The session id travels only in the
//   Set-Cookie header, which HTTP/1.1 never compresses.
// - Speed: large bodies are cut into parts compressed in parallel (the caller works on parts too,
//   so a busy helper pool never stalls it) at a fast level; a 6 MB page costs a few milliseconds.
//   Internal files are compressed once, at the best level, and kept (IWCompressedOnce).
// Thread-safe; nothing here throws but std::bad_alloc.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

struct TWebRequest;
struct TWebResponse;

enum class TIWContentCoding { Identity, Gzip, Deflate };

// Bodies below this size are sent as they are: one packet either way.
inline constexpr std::size_t kIWCompressMinBytes = 1400;
// zlib level for answers made per request: the fastest, because a page of megabytes must not
// cost the server more than a few milliseconds; text compresses well at any level.
inline constexpr int kIWAnswerLevel = 1;
// zlib level for internal files, compressed once for the life of the process.
inline constexpr int kIWFileLevel = 9;
// The text in front of each secret of an answer body: the page's token attribute, the same inside
// a JSON string (a page sent in an event answer), and an event answer's new token. The secret
// runs to the next '"'.
inline constexpr std::array<std::string_view, 3> kIWSecretMarkers = {
    "data-csrf=\"", "data-csrf=\\\"", "\"csrf\":\""};

// The coding to answer with: of gzip (or x-gzip) and deflate the one with the higher weight
// ("*" stands for a coding not named), gzip on a tie; a weight of 0 ("q=0") excludes it; an
// element with a malformed weight is ignored. Identity when neither is acceptable or the header
// is empty. Names are matched without regard to case.
TIWContentCoding IWChooseCoding(std::string_view acceptEncoding);
// "gzip", "deflate", or "" for identity.
const char* IWCodingName(TIWContentCoding coding);
// Whether answers of this Content-Type are worth compressing (not images already compressed).
bool IWCompressibleType(std::string_view contentType);
// The body in the coding: gzip (RFC 1952) or the zlib format (RFC 1950, what HTTP calls
// "deflate"); secrets (kIWSecretMarkers) stored uncompressed in isolation as described above.
// Identity returns the body.
std::string IWCompress(std::string_view body, TIWContentCoding coding, int level = kIWAnswerLevel);
// The same without parts or secret isolation: one zlib stream over the whole body, the reference
// that IWCompress is measured against (benchmarks and the oracle test).
std::string IWCompressPlain(std::string_view body, TIWContentCoding coding, int level);
// The compressed form of data that lives as long as the process (an internal file), made once
// per coding at kIWFileLevel and kept.
const std::string& IWCompressedOnce(std::string_view data, TIWContentCoding coding);
// Compresses the answer's body in place when the request allows it (see above).
void IWEncodeAnswer(const TWebRequest& request, TWebResponse& response);
// The answer for an internal file: the kept compressed form when the request accepts one and the
// type is worth it, else the data as is. Sets the body, Content-Encoding and Vary.
void IWEncodeFile(const TWebRequest& request, TWebResponse& response, std::string_view data);
// Decompresses a gzip or zlib-format body (tests and tools); throws Exception "Bad compressed
// body" when it is not one.
std::string IWDecompress(std::string_view body, TIWContentCoding coding);
