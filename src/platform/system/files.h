// Files and paths on the host system.
// Paths use '/'. Reading resolves a path case-insensitively: the exact path first, then a case-insensitive
// match for each component that does not exist as written. Relative paths are relative to the working folder,
// which is the program folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The path as it exists on disk (case-insensitive per component), or the path unchanged when nothing matches.
std::string ResolvePath(std::string_view path);

// Opens for binary reading after case-insensitive resolution; null when it cannot be opened or is no regular file.
FILE* OpenForRead(std::string_view path);

bool IsRegularFile(std::string_view path);           // false for folders and missing paths
bool IsFolder(std::string_view path);
bool GetFileSize(std::string_view path, uint64_t& size);
bool GetModificationTime(std::string_view path, int64_t& unixSeconds);
bool DeletePath(std::string_view path);              // a file, or an empty folder
bool RenameNoOverwrite(std::string_view from, std::string_view to);  // false when the target exists
bool CopyFileBytes(std::string_view from, std::string_view to);      // atomic on the target; false on any error
bool CreateFolder(std::string_view path);            // true when it exists afterwards; creates parents
bool ListFolder(std::string_view path, std::vector<std::string>& names);  // entries without "." and ".."
bool ReadWholeFile(std::string_view path, std::vector<uint8_t>& data);

// Writes data to a temporary file beside the target and renames it over the target, so a failed write leaves
// the old file intact. False on any error, with the temporary file removed. A file that already exists keeps
// its permissions; a new one gets newFileMode (0600 for files holding secrets).
bool AtomicWriteFile(std::string_view path, const void* data, size_t size, unsigned newFileMode = 0644);

// Windows file time of the last write in minutes: (seconds since 1601) / 60. 0 when the file is missing.
uint32_t GetFileMinutes(std::string_view path);

// A name that came from outside (a file, a packet, a command, a URL) and becomes part of a path:
// non-empty, no control characters, no '/', '\\' or ':', not "." or "..", and shorter than fieldSize so it
// fits with its terminating zero. fieldSize 0 means no length limit.
bool IsSafeName(std::string_view name, size_t fieldSize = 0);

// Joins a folder and a name with '/'.
std::string JoinPath(std::string_view folder, std::string_view name);

// The part after the last '/' or '\\'.
std::string_view BaseName(std::string_view path);

}  // namespace platform
