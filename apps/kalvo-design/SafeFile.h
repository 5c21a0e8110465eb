// SPDX-License-Identifier: Apache-2.0
// Writing a file the developer keeps under version control or shares: never half-written, never
// with other permissions, never in another place than the one a symbolic link points to.
//
// Contracts:
// - WriteFileSafely writes Bytes to a temporary file in the folder of the file that Path names
//   (through any symbolic links: the link stays a link and its target gets the new text), gives it
//   the original's mode, owner and group, syncs it to disk, renames it over the original and syncs
//   the folder. A file that does not exist yet gets the mode a new file gets (umask).
// - It refuses, with Exception "Cannot save <path>: the file is read-only" and nothing written,
//   a file without any write permission or one this process may not write, and with
//   "Cannot save <path>: <reason>" any other failure (the temporary file is removed; the original
//   stays as it was). Owner and group that can't be kept also refuse: the new file would belong
//   to someone else.
// - KeepLineEndings: Text with the line endings of Original: when Original's first line ends in
//   CR LF, every LF of Text without a CR before it gets one; otherwise Text as it is.
#pragma once

#include <string>

void WriteFileSafely(const std::string& Path, const std::string& Bytes);
std::string KeepLineEndings(const std::string& Original, const std::string& Text);
// Whether the file may be written by this process and is not marked read-only (some write bit
// set); false for a file that does not exist.
bool IsWritableFile(const std::string& Path);
