// SPDX-License-Identifier: Apache-2.0
#include "apps/kalvo-design/SafeFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <kalvo/platform/classes/Exceptions.h>

namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw Exception("Cannot save " + path + ": " + why);
}

// The file a path finally names, through every symbolic link; the path itself when it does not
// exist yet.
std::string Target(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out = real;
  ::free(real);
  return out;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw errno;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

bool IsWritableFile(const std::string& Path) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) return false;
  // Root may write anything; a file nobody may write was marked read-only on purpose.
  return (st.st_mode & 0222) != 0 && ::access(Path.c_str(), W_OK) == 0;
}

void WriteFileSafely(const std::string& Path, const std::string& Bytes) {
  const std::string target = Target(Path);
  struct stat original {};
  const bool exists = ::stat(target.c_str(), &original) == 0;
  if (exists && !IsWritableFile(target)) Refuse(Path, "the file is read-only");
  if (exists && !S_ISREG(original.st_mode)) Refuse(Path, "not a regular file");

  const std::string folder = FolderOf(target);
  const std::string base =
      target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  std::string temp = folder + "/." + base + ".saving-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) Refuse(Path, std::strerror(errno));
  try {
    if (exists) {
      if (::fchmod(fd, original.st_mode & 07777) != 0) throw errno;
      struct stat made {};
      if (::fstat(fd, &made) != 0) throw errno;
      if ((made.st_uid != original.st_uid || made.st_gid != original.st_gid) &&
          ::fchown(fd, original.st_uid, original.st_gid) != 0)
        throw std::string("its owner and group can't be kept");
    } else {
      // mkstemp makes 0600; a new form file gets what any new file gets.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      if (::fchmod(fd, 0666 & ~mask) != 0) throw errno;
    }
    WriteAll(fd, Bytes);
    if (::fsync(fd) != 0) throw errno;
    if (::close(fd) != 0) {
      const int e = errno;
      ::unlink(temp.c_str());
      Refuse(Path, std::strerror(e));
    }
  } catch (int e) {
    ::close(fd);
    ::unlink(temp.c_str());
    Refuse(Path, std::strerror(e));
  } catch (const std::string& why) {
    ::close(fd);
    ::unlink(temp.c_str());
    Refuse(Path, why);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    Refuse(Path, std::strerror(e));
  }
  // The rename itself must reach the disk too, or a crash could bring the old file back.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

std::string KeepLineEndings(const std::string& Original, const std::string& Text) {
  const auto nl = Original.find('\n');
  if (nl == std::string::npos || nl == 0 || Original[nl - 1] != '\r') return Text;
  std::string out;
  out.reserve(Text.size() + Text.size() / 32);
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\n' && (i == 0 || Text[i - 1] != '\r')) out += '\r';
    out += Text[i];
  }
  return out;
}
