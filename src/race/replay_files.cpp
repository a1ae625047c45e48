// Pieces single-player and multiplayer replays share: track codes, saving under a free name, byte access.
#include "race/replay_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/binary_stream.h"
#include "core/message_sink.h"
#include "core/text_utils.h"
#include "platform/system/files.h"
#include "race/race.h"
#include "race/race_services.h"

namespace {

// Names, saves, loads and encodes replay files for both replay kinds. Loading goes from a name
// check through ReadReplayFile, which fills a byte vector that a ReplayReader can then walk, while
// ReplayWriter builds the same little-endian layout in memory. Names are checked before they
// become part of a path. The reader never moves past its data and remembers a failure, so callers
// can read a whole record and test Failed once. Upper changes only a to z and does not depend on
// the locale.
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

const char* RenameFailureText(int error) {
    switch (error) {
        case ENOENT: return "Not found";
        case EACCES:
        case EPERM: return "Access denied";
        case EINVAL: return "Invalid characters";
        default: return "Unknown error";
    }
}

}  // namespace

// A track name starting "ab" with configuration 3 and flags 1 gives "AB3R". Missing letters become
// X, and a configuration outside 0 to 9 becomes 0.
void RaceTrackCode(const Race& race, uint8_t out[4]) {
    std::memset(out, 0, 4);
    out[0] = uint8_t(race.trackName[0] ? Upper(race.trackName[0]) : 'X');
    out[1] = uint8_t(race.trackName[0] && race.trackName[1] ? Upper(race.trackName[1]) : 'X');
    out[2] = uint8_t('0' + (race.configuration >= 0 && race.configuration <= 9 ? race.configuration : 0));
    static const uint8_t variants[4] = {0, 'R', 'X', 'Y'};
    out[3] = variants[race.configurationFlags & 3];
}

bool SaveRecordingAs(const char* temp, const char* folder, const char* extension, const char* name, bool overwrite,
                     char* savedName, const char*& failure) {
    // Preset for the two exits that set no text of their own: an empty name, and all 999
    // candidates taken.
    failure = "Unknown error";
    if (!name || !name[0]) return false;
    for (int n = 1; n < 1000; ++n) {
        char candidate[256];
        if (n == 1) std::snprintf(candidate, sizeof candidate, "%s", name);
        else std::snprintf(candidate, sizeof candidate, "%s_%d", name, n);
        // Measured before forbidden characters are removed, so they count towards the limit. The
        // suffix counts too: a 62-character name fits by itself but not with "_2".
        if (std::strlen(candidate) >= size_t(ReplayNameLimit)) {
            failure = "Name is too long";
            return false;
        }
        // Needed on each pass, because the candidate is built again from the original name.
        StripFileChars(candidate);
        // Names come from players and other machines: only a plain name inside the replay folder is used.
        if (!platform::IsSafeName(candidate, ReplayNameLimit)) {
            failure = "Invalid characters";
            return false;
        }
        std::string path = std::string(folder) + "/" + candidate + "." + extension;
        if (platform::IsRegularFile(path)) {
            // Moves on to the next number; with overwrite the existing file is deleted so that the
            // rename finds the path free.
            if (!overwrite) continue;
            platform::DeletePath(path);
        }
        if (std::rename(temp, path.c_str()) != 0) {
            failure = RenameFailureText(errno);
            return false;
        }
        if (savedName) CopyFixedText(savedName, candidate, ReplayNameLimit);
        failure = nullptr;
        return true;
    }
    return false;
}

// Comparing with the bytes left, instead of adding n to the position, cannot overflow, and relies
// on pos_ never exceeding size_. After a failure every later read fails as well.
bool ReplayReader::Take(size_t n) {
    if (failed_ || n > size_ - pos_) {
        failed_ = true;
        pos_ = size_;
        return false;
    }
    return true;
}

uint8_t ReplayReader::U8() { return Take(1) ? data_[pos_++] : 0; }

uint16_t ReplayReader::U16() {
    if (!Take(2)) return 0;
    uint16_t v = uint16_t(data_[pos_] | data_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
}

uint32_t ReplayReader::U32() {
    // Two statements fix the order of the reads, which a single expression would leave open. With
    // two or three bytes left, the low half is real and the high half 0, so test Failed before
    // using the value.
    uint32_t lo = U16();
    uint32_t hi = U16();
    return lo | hi << 16;
}

void ReplayReader::Bytes(void* out, size_t n) {
    if (!Take(n)) {
        std::memset(out, 0, n);
        return;
    }
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
}

void ReplayReader::Text(char* out, size_t n) {
    Bytes(out, n);
    // A field that fills all n bytes loses its last character to the zero.
    if (n) out[n - 1] = 0;
}

void ReplayReader::Skip(size_t n) {
    if (Take(n)) pos_ += n;
}

void ReplayWriter::F32(float v) {
    uint32_t bits;
    // Copies the bit pattern, where a cast would convert the number.
    std::memcpy(&bits, &v, 4);
    U32(bits);
}

void ReplayWriter::Bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    // data must not point into this same vector, since inserting may move its storage.
    bytes.insert(bytes.end(), p, p + n);
}

void ReplayWriter::Text(const char* text, size_t n) {
    // At most n - 1 characters are taken: "hello" in a field of 4 becomes "hel" and a zero. Null
    // text gives all zeros, and n = 0 writes nothing.
    size_t len = text ? strnlen(text, n ? n - 1 : 0) : 0;
    Bytes(text, len);
    Zeros(n - len);
}

// Checks the header through a stream first, then reads the whole file into data, so a file of the
// wrong kind or version is turned away before its contents are loaded.
const char* ReadReplayFile(const std::string& path, const char* id, int newestVersion, int& version,
                           std::vector<uint8_t>& data) {
    BinaryStream header;
    if (const char* failure = header.Open(path.c_str(), id, version, newestVersion)) return failure;
    header.Close();
    if (!platform::ReadWholeFile(path, data)) return "Could not open file :";
    // After success, data holds at least a full stream header.
    if (data.size() < StreamHeaderSize) return "File failed header check :";
    return nullptr;
}

bool OpenReplayForInfo(const char* folder, const char* name, const char* extension, const char* id, int newestVersion,
                       ReplayInfo& info, int& version, std::vector<uint8_t>& data) {
    std::memset(&info, 0, sizeof info);
    // Preset for the early returns. A true return leaves this value in place too, so a caller that
    // wants another status must set it.
    info.status = ReplayInfoCannotOpen;
    if (!name || !platform::IsSafeName(name, ReplayNameLimit)) return false;
    const std::string path = std::string(folder) + "/" + name + "." + extension;
    if (const char* failure = ReadReplayFile(path, id, newestVersion, version, data)) {
        // The version case is recognised only by the word "later" in the failure text, so
        // rewording that text would change the status here and the result of
        // ReadReplayForPlayback.
        if (std::strstr(failure, "later")) info.status = ReplayInfoRefused;
        return false;
    }
    return true;
}

int ReadReplayForPlayback(const char* folder, const char* name, const char* extension, const char* id,
                          int newestVersion, int& version, std::vector<uint8_t>& data) {
    constexpr int CannotRead = 2, LaterVersion = 3;
    if (!name || !platform::IsSafeName(name, ReplayNameLimit)) {
        ShowMessageLine(MessageKind::Error, "Could not open file : %s", name ? name : "");
        return CannotRead;
    }
    const std::string path = std::string(folder) + "/" + name + "." + extension;
    if (const char* failure = ReadReplayFile(path, id, newestVersion, version, data)) {
        ShowMessageLine(MessageKind::Error, "%s %s", failure, path.c_str());
        // A file that fails the size check has already filled data, so it is emptied for the
        // caller.
        data.clear();
        return std::strstr(failure, "later") ? LaterVersion : CannotRead;
    }
    return 0;
}
