// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/server/HttpCompression.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/StringList.h>
#include <kalvo/platform/web/HttpServer.h>
#include <kalvo/platform/web/ServerController.h>

namespace {

// Parts of this size keep every core busy on a page of megabytes and lose almost nothing of the
// ratio (each part starts without the 32 KiB history of the one before).
constexpr std::size_t kPartBytes = 256 * 1024;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A qvalue in thousandths: "0", "0.5", "1", "1.000"; -1 when malformed.
int ParseWeight(std::string_view v) {
  if (v.empty() || (v[0] != '0' && v[0] != '1')) return -1;
  int whole = v[0] - '0';
  if (v.size() == 1) return whole * 1000;
  if (v[1] != '.' || v.size() > 5) return -1;
  int frac = 0, digits = 0;
  for (char c : v.substr(2)) {
    if (c < '0' || c > '9') return -1;
    frac = frac * 10 + (c - '0');
    ++digits;
  }
  for (; digits < 3; ++digits) frac *= 10;
  if (whole == 1 && frac != 0) return -1;
  return whole * 1000 + frac;
}

// The parts a body is compressed in: plain text in pieces of kPartBytes at most, and each secret
// on its own.
struct TPart {
  std::size_t Offset, Length;
  bool Secret;
};

std::vector<TPart> Parts(std::string_view body) {
  std::vector<std::pair<std::size_t, std::size_t>> secrets;  // [begin, end)
  for (std::string_view marker : kIWSecretMarkers) {
    const char* p = body.data();
    const char* end = body.data() + body.size();
    while (const void* hit =
               memmem(p, static_cast<std::size_t>(end - p), marker.data(), marker.size())) {
      const char* value = static_cast<const char*>(hit) + marker.size();
      const void* quote = std::memchr(value, '"', static_cast<std::size_t>(end - value));
      const char* stop = quote ? static_cast<const char*>(quote) : end;
      secrets.emplace_back(value - body.data(), stop - body.data());
      p = stop;
    }
  }
  std::sort(secrets.begin(), secrets.end());
  std::vector<TPart> parts;
  auto plain = [&](std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to; at += kPartBytes)
      parts.push_back({at, std::min(kPartBytes, to - at), false});
  };
  std::size_t at = 0;
  for (auto [b, e] : secrets) {
    if (e <= at) continue;
    b = std::max(b, at);
    plain(at, b);
    if (e > b) parts.push_back({b, e - b, true});
    at = e;
  }
  plain(at, body.size());
  if (parts.empty()) parts.push_back({0, 0, false});
  return parts;
}

// One part as raw deflate: ended by a sync flush (byte-aligned, not final) or, for the last part,
// by the final block. Each part is a stream of its own, so no part refers to another.
std::string DeflatePart(std::string_view data, int level, bool last) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::size_t used = 0;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    z.avail_out = static_cast<uInt>(out.size() - used);
    int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    used = out.size() - z.avail_out;
    if (last ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0)) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      deflateEnd(&z);
      throw std::bad_alloc();
    }
    out.resize(out.size() * 2);
  }
  deflateEnd(&z);
  out.resize(used);
  return out;
}

// Helpers for compressing the parts of one large body at once. The caller takes parts itself
// until none is left, so it never waits for a helper that has not started.
class TPartPool {
 public:
  static TPartPool& Instance() {
    static TPartPool pool;
    return pool;
  }
  void Run(std::size_t count, const std::function<void(std::size_t)>& work) {
    struct TJob {
      std::function<void(std::size_t)> Work;
      std::size_t Count;
      std::atomic<std::size_t> Next{0};
      std::size_t Done = 0;
      std::mutex Mutex;
      std::condition_variable AllDone;
      void Take() {
        for (std::size_t i; (i = Next.fetch_add(1)) < Count;) {
          Work(i);
          std::lock_guard lock(Mutex);
          if (++Done == Count) AllDone.notify_all();
        }
      }
    };
    auto job = std::make_shared<TJob>();
    job->Work = work;
    job->Count = count;
    const std::size_t helpers = std::min(count - 1, FHelpers);
    for (std::size_t h = 0; h < helpers; ++h) boost::asio::post(FPool, [job] { job->Take(); });
    job->Take();
    std::unique_lock lock(job->Mutex);
    job->AllDone.wait(lock, [&] { return job->Done == job->Count; });
  }

 private:
  TPartPool()
      : FHelpers(static_cast<std::size_t>(std::max(1, IWAvailableCores() - 1))), FPool(FHelpers) {}
  std::size_t FHelpers;
  boost::asio::thread_pool FPool;
};

void PutLE32(std::string& s, uLong v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string Deflate(std::string_view body, TIWContentCoding coding, int level) {
  const std::vector<TPart> parts = Parts(body);
  std::vector<std::string> out(parts.size());
  std::vector<uLong> sums(parts.size());
  const bool gzip = coding == TIWContentCoding::Gzip;
  auto one = [&](std::size_t i) {
    const TPart& p = parts[i];
    std::string_view data = body.substr(p.Offset, p.Length);
    out[i] = DeflatePart(data, p.Secret ? 0 : level, i + 1 == parts.size());
    const auto* bytes = reinterpret_cast<const Bytef*>(data.data());
    sums[i] = gzip ? crc32(crc32(0L, Z_NULL, 0), bytes, static_cast<uInt>(data.size()))
                   : adler32(adler32(0L, Z_NULL, 0), bytes, static_cast<uInt>(data.size()));
  };
  if (parts.size() == 1)
    one(0);
  else
    TPartPool::Instance().Run(parts.size(), one);

  std::size_t total = 18;
  for (const auto& o : out) total += o.size();
  std::string result;
  result.reserve(total);
  if (gzip)
    result.append("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);  // no name, no time, OS unknown
  else
    result.append(level <= 1 ? "\x78\x01" : "\x78\xda", 2);  // 32 KiB window, level hint
  uLong sum = gzip ? crc32(0L, Z_NULL, 0) : adler32(0L, Z_NULL, 0);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    result += out[i];
    const auto len = static_cast<z_off_t>(parts[i].Length);
    sum = gzip ? crc32_combine(sum, sums[i], len) : adler32_combine(sum, sums[i], len);
  }
  if (gzip) {
    PutLE32(result, sum);
    PutLE32(result, static_cast<uLong>(body.size() & 0xFFFFFFFFu));
  } else {
    for (int i = 3; i >= 0; --i) result += static_cast<char>((sum >> (8 * i)) & 0xFF);
  }
  return result;
}

bool HasHeader(const TWebResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.Headers)
    if (SameText(k, name)) return true;
  return false;
}

void AddVary(TWebResponse& r) {
  for (auto& [k, v] : r.Headers)
    if (SameText(k, "Vary")) {
      if (v.find("Accept-Encoding") == std::string::npos) v += ", Accept-Encoding";
      return;
    }
  r.Headers.emplace_back("Vary", "Accept-Encoding");
}

}  // namespace

TIWContentCoding IWChooseCoding(std::string_view header) {
  int gzip = -1, deflate = -1, any = -1;
  while (!header.empty()) {
    std::size_t comma = header.find(',');
    std::string_view element = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    std::size_t semi = element.find(';');
    const std::string name = LowerCase(std::string(Trim(element.substr(0, semi))));
    int weight = 1000;
    while (semi != std::string_view::npos && weight >= 0) {
      element = element.substr(semi + 1);
      semi = element.find(';');
      std::string_view param = Trim(element.substr(0, semi));
      if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=')
        weight = ParseWeight(Trim(param.substr(2)));
    }
    if (weight < 0) continue;  // malformed: as if not named
    int* slot = name == "gzip" || name == "x-gzip" ? &gzip
                : name == "deflate"                ? &deflate
                : name == "*"                      ? &any
                                                   : nullptr;
    if (slot && *slot < 0) *slot = weight;
  }
  if (gzip < 0) gzip = std::max(any, 0);
  if (deflate < 0) deflate = std::max(any, 0);
  if (gzip == 0 && deflate == 0) return TIWContentCoding::Identity;
  return gzip >= deflate ? TIWContentCoding::Gzip : TIWContentCoding::Deflate;
}

const char* IWCodingName(TIWContentCoding coding) {
  switch (coding) {
    case TIWContentCoding::Gzip:
      return "gzip";
    case TIWContentCoding::Deflate:
      return "deflate";
    default:
      return "";
  }
}

bool IWCompressibleType(std::string_view contentType) {
  const std::string t = LowerCase(std::string(contentType.substr(0, contentType.find(';'))));
  return t.rfind("text/", 0) == 0 || t == "application/json" || t == "application/javascript" ||
         t == "image/svg+xml" || t == "image/x-icon" || t == "image/bmp";
}

std::string IWCompress(std::string_view body, TIWContentCoding coding, int level) {
  if (coding == TIWContentCoding::Identity) return std::string(body);
  return Deflate(body, coding, level);
}

std::string IWCompressPlain(std::string_view body, TIWContentCoding coding, int level) {
  if (coding == TIWContentCoding::Identity) return std::string(body);
  z_stream z{};
  const int bits = coding == TIWContentCoding::Gzip ? 15 + 16 : 15;
  if (deflateInit2(&z, level, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
  std::string out(deflateBound(&z, body.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(body.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);  // deflateBound makes one call enough
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::bad_alloc();
  return out;
}

const std::string& IWCompressedOnce(std::string_view data, TIWContentCoding coding) {
  static std::mutex mutex;
  static std::map<std::tuple<const char*, std::size_t, int>, std::unique_ptr<std::string>> kept;
  std::lock_guard lock(mutex);
  auto& slot = kept[{data.data(), data.size(), static_cast<int>(coding)}];
  if (!slot) slot = std::make_unique<std::string>(IWCompress(data, coding, kIWFileLevel));
  return *slot;
}

void IWEncodeAnswer(const TWebRequest& request, TWebResponse& response) {
  if (HasHeader(response, "Content-Encoding")) return;
  if (!IWCompressibleType(response.Header("Content-Type"))) return;
  AddVary(response);
  if (response.Body.size() < kIWCompressMinBytes) return;
  const TIWContentCoding coding = IWChooseCoding(request.Header("accept-encoding"));
  if (coding == TIWContentCoding::Identity) return;
  std::string packed = IWCompress(response.Body, coding);
  if (packed.size() >= response.Body.size()) return;
  response.Body = std::move(packed);
  response.Headers.emplace_back("Content-Encoding", IWCodingName(coding));
}

void IWEncodeFile(const TWebRequest& request, TWebResponse& response, std::string_view data) {
  const bool compressible = IWCompressibleType(response.Header("Content-Type"));
  if (compressible) AddVary(response);
  const TIWContentCoding coding = IWChooseCoding(request.Header("accept-encoding"));
  if (compressible && data.size() >= kIWCompressMinBytes && coding != TIWContentCoding::Identity) {
    const std::string& packed = IWCompressedOnce(data, coding);
    if (packed.size() < data.size()) {
      response.Body = packed;
      response.Headers.emplace_back("Content-Encoding", IWCodingName(coding));
      return;
    }
  }
  response.Body = std::string(data);
}

std::string IWDecompress(std::string_view body, TIWContentCoding coding) {
  if (coding == TIWContentCoding::Identity) return std::string(body);
  z_stream z{};
  if (inflateInit2(&z, coding == TIWContentCoding::Gzip ? 15 + 16 : 15) != Z_OK)
    throw std::bad_alloc();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(body.size());
  std::string out;
  char buf[64 * 1024];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) throw Exception("Bad compressed body");
  return out;
}
