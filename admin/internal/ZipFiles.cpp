// SPDX-License-Identifier: Apache-2.0
#include <kalvo/admin/internal/ZipFiles.h>

#include <zip.h>

#include <memory>

#include <kalvo/platform/classes/Exceptions.h>

namespace kalvo::admin {

namespace {
[[noreturn]] void Fail(const std::string& why) {
  throw Exception("The zip archive could not be made: " + why);
}
std::string ErrorText(zip_error_t* e) {
  std::string s = zip_error_strerror(e);
  zip_error_fini(e);
  return s;
}
}  // namespace

std::string ZipFiles(const std::vector<std::pair<std::string, std::string>>& Files) {
  zip_error_t error;
  zip_error_init(&error);
  // The archive is written into a buffer source that outlives the archive (kept for reading).
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) Fail(ErrorText(&error));
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) {
    zip_source_free(buffer);
    Fail(ErrorText(&error));
  }
  zip_source_keep(buffer);
  for (const auto& [name, data] : Files) {
    // libzip copies nothing: the data stays ours until zip_close has written it.
    zip_source_t* s = zip_source_buffer(archive, data.data(), data.size(), 0);
    if (!s || zip_file_add(archive, name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      std::string why = zip_strerror(archive);
      if (s) zip_source_free(s);
      zip_discard(archive);
      zip_source_free(buffer);
      Fail(why);
    }
  }
  if (zip_close(archive) < 0) {
    std::string why = zip_strerror(archive);
    zip_discard(archive);
    zip_source_free(buffer);
    Fail(why);
  }
  std::string out;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(buffer, &st) < 0 || zip_source_open(buffer) < 0) {
    zip_source_free(buffer);
    Fail("the archive could not be read back");
  }
  out.resize(static_cast<std::size_t>(st.size));
  const zip_int64_t n = zip_source_read(buffer, out.data(), st.size);
  zip_source_close(buffer);
  zip_source_free(buffer);
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) Fail("the archive could not be read back");
  return out;
}

}  // namespace kalvo::admin
