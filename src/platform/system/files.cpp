/*
 * Gives the program file access that tolerates wrong letter case on a case-sensitive file system.
 * Operations on existing files and folders pass the path through ResolvePath and then make the
 * system call, while CreateFolder and the target of RenameNoOverwrite use the name as written.
 * CopyFileBytes reads the whole source into memory and hands it to AtomicWriteFile, which replaces
 * the target in one step.
 */
#include "platform/system/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a link whose target is missing still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

// Finds the entry of folder whose name equals component ignoring ASCII case.
bool FindNoCase(const std::string& folder, const std::string& component, std::string& found) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    bool ok = false;
    while (dirent* e = readdir(dir)) {
        // The first match in readdir order wins, so when two entries differ only in case, the
        // folder's own order decides.
        if (strcasecmp(e->d_name, component.c_str()) == 0) {
            found = e->d_name;
            ok = true;
            break;
        }
    }
    closedir(dir);
    return ok;
}

}  // namespace

std::string ResolvePath(std::string_view pathView) {
    std::string path(pathView);
    if (path.empty() || Exists(path)) return path;
    std::string result;
    size_t pos = 0;
    if (path[0] == '/') {
        result = "/";
        pos = 1;
    }
    // Rebuilds the path one component at a time, each looked up in the folder resolved so far.
    // With Data/MAPS on disk, data/maps gives first "Data" and then "Data/MAPS". Empty components
    // from doubled or trailing slashes are skipped.
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        std::string component = path.substr(pos, slash - pos);
        if (!component.empty()) {
            std::string folder = result.empty() ? "" : result;
            std::string candidate = folder.empty() ? component
                                    : (folder.back() == '/' ? folder + component : folder + "/" + component);
            if (!Exists(candidate) && component != "." && component != "..") {
                std::string found;
                // One component without a match returns the whole path as it was asked for, not a
                // half-corrected one.
                if (!FindNoCase(folder.empty() ? "." : folder, component, found)) return path;
                candidate = folder.empty() ? found : (folder.back() == '/' ? folder + found : folder + "/" + found);
            }
            result = candidate;
        }
        pos = slash + 1;
    }
    return result;
}

bool IsRegularFile(std::string_view path) {
    struct stat st;
    return stat(ResolvePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(std::string_view path) {
    struct stat st;
    return stat(ResolvePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FILE* OpenForRead(std::string_view path) {
    std::string resolved = ResolvePath(path);
    struct stat st;
    // Checked before fopen, which can open a folder for reading and would wait on a pipe that has
    // no writer.
    if (stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return fopen(resolved.c_str(), "rb");
}

bool GetFileSize(std::string_view path, uint64_t& size) {
    struct stat st;
    if (stat(ResolvePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool GetModificationTime(std::string_view path, int64_t& unixSeconds) {
    struct stat st;
    if (stat(ResolvePath(path).c_str(), &st) != 0) return false;
    unixSeconds = st.st_mtime;
    return true;
}

uint32_t GetFileMinutes(std::string_view path) {
    int64_t t;
    if (!IsRegularFile(path) || !GetModificationTime(path, t)) return 0;
    constexpr int64_t SecondsFrom1601To1970 = 11644473600LL;
    // Unix time 0 gives 11644473600 / 60 = 194074560 minutes.
    return static_cast<uint32_t>((t + SecondsFrom1601To1970) / 60);
}

bool DeletePath(std::string_view path) {
    std::string resolved = ResolvePath(path);
    if (unlink(resolved.c_str()) == 0) return true;
    // unlink refuses a folder and rmdir refuses one that still has entries, so a folder's contents
    // are not deleted with it.
    return rmdir(resolved.c_str()) == 0;
}

bool RenameNoOverwrite(std::string_view from, std::string_view to) {
    std::string src = ResolvePath(from);
    std::string dst(to);
    // link + unlink refuses an existing target atomically on every local file system we run on.
    if (link(src.c_str(), dst.c_str()) != 0) return false;
    if (unlink(src.c_str()) != 0) {
        // Takes the new name away again, so that a failed rename leaves the file under its old
        // name.
        unlink(dst.c_str());
        return false;
    }
    return true;
}

bool ReadWholeFile(std::string_view path, std::vector<uint8_t>& data) {
    FILE* f = OpenForRead(path);
    if (!f) return false;
    // Cleared only once the file is open: a failed open leaves the caller's data alone, while a
    // read error leaves the part read so far.
    data.clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

bool CopyFileBytes(std::string_view from, std::string_view to) {
    std::vector<uint8_t> data;
    if (!ReadWholeFile(from, data)) return false;
    return AtomicWriteFile(to, data.data(), data.size());
}

bool CreateFolder(std::string_view pathView) {
    std::string path(pathView);
    if (path.empty()) return false;
    // Starts at 1 so that a leading '/' does not produce an empty name. "a/b" makes "a" at i = 1
    // and "a/b" at i = 3.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    // EEXIST is also reported when a plain file has the name, so the result is checked here.
    return IsFolder(path);
}

bool ListFolder(std::string_view path, std::vector<std::string>& names) {
    names.clear();
    std::string resolved = ResolvePath(path);
    DIR* dir = opendir(resolved.empty() ? "." : resolved.c_str());
    if (!dir) return false;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return true;
}

bool AtomicWriteFile(std::string_view pathView, const void* data, size_t size, unsigned newFileMode) {
    std::string path(pathView);
    // Keep the name of an existing file, whatever its case, so a rewrite replaces it.
    if (!Exists(path)) {
        std::string resolved = ResolvePath(path);
        if (Exists(resolved)) path = resolved;
    }
    // In the same folder because rename cannot cross file systems; the pid keeps two processes
    // from sharing a temporary file.
    std::string temp = path + ".tmp" + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, newFileMode & 0777);
    if (fd < 0) return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t left = size;
    bool ok = true;
    while (left > 0) {
        ssize_t w = write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // write may take fewer bytes than asked for, so the loop goes on from where it stopped.
        p += w;
        left -= static_cast<size_t>(w);
    }
    // Keep the mode of the file being replaced (secrets stay 0600).
    struct stat st;
    if (ok && stat(path.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
    // The data must reach the disk before the rename, or a crash could leave the target name on an
    // incomplete file.
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) unlink(temp.c_str());
    return ok;
}

bool IsSafeName(std::string_view name, size_t fieldSize) {
    if (name.empty() || name == "." || name == "..") return false;
    // Leaves room for the terminating zero: a field of 64 takes 63 bytes and refuses 64.
    if (fieldSize != 0 && name.size() >= fieldSize) return false;
    // Refuses two dots anywhere, so "a..b" fails too.
    if (name.find("..") != std::string_view::npos) return false;
    // Unsigned, so that the bytes of UTF-8 characters, 128 and above, pass the control character
    // test.
    for (unsigned char c : name) {
        if (c < 32 || c == 127 || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

std::string_view BaseName(std::string_view path) {
    size_t p = path.find_last_of("/\\");
    // A path that ends in a separator gives an empty name.
    return p == std::string_view::npos ? path : path.substr(p + 1);
}

}  // namespace platform
