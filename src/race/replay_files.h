// What single-player and multiplayer replays share: the 64-byte info record that lists read, the track code of a
// race, saving the temporary recording under a free name, and a bounded little-endian reader for replay bytes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

struct Race;

constexpr int ReplayNameLimit = 64;  // a saved name of this many characters or more is refused

// Filled by ReadSPRInfo and ReadMPRInfo for replay lists and remote-control programs (64 bytes).
struct ReplayInfo {
    char trackName[32];
    uint8_t versionAndTrack[16];  // version text, track code, driving-aid bytes (SPR) or date (MPR)
    uint8_t conditions;
    uint8_t configuration;
    uint8_t configurationFlags;
    uint8_t spare;
    uint8_t raceLength;
    uint8_t wind;
    uint8_t playerCount;
    uint8_t timingMode;           // SPR: hot-lap timing mode; MPR: result count
    uint8_t status;               // 0 readable, 6 could not open, 7 later version or obsolete
    uint8_t spare2[3];
    uint32_t length;              // steps (SPR) or frames (MPR)
};
static_assert(sizeof(ReplayInfo) == 64);

enum ReplayInfoStatus : uint8_t { ReplayInfoOk = 0, ReplayInfoCannotOpen = 6, ReplayInfoRefused = 7 };

// The race's track code in its 4-byte field: two capital letters, the configuration digit, then "R" reversed,
// "X" open, "Y" open reversed, else a zero byte.
void RaceTrackCode(const Race& race, uint8_t out[4]);

// Renames the temporary recording `temp` (a path) to <folder>/<name>.<extension>, or the first of name_2, name_3
// ... that is free (with overwrite the first candidate is replaced). Forbidden file-name characters are removed
// from each candidate. On success the used name (without folder and extension) goes to savedName (64 bytes).
// Failures: "Name is too long", "Not found", "Access denied", "Invalid characters" or "Unknown error" in
// failure (nullptr on success).
bool SaveRecordingAs(const char* temp, const char* folder, const char* extension, const char* name, bool overwrite,
                     char* savedName, const char*& failure);

// Little-endian reads over bytes held in memory. A read past the end yields zeros and sets the failed flag.
class ReplayReader {
public:
    ReplayReader() = default;
    ReplayReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    void Bytes(void* out, size_t n);
    void Text(char* out, size_t n);  // a zero-filled field of n bytes; out always ends with a zero
    void Skip(size_t n);
    size_t Position() const { return pos_; }
    void Seek(size_t pos) {
        pos_ = pos <= size_ ? pos : size_;
        failed_ = failed_ || pos > size_;
    }
    size_t Remaining() const { return size_ - pos_; }
    size_t Size() const { return size_; }
    bool Failed() const { return failed_; }
    const uint8_t* Here() const { return data_ + pos_; }

private:
    bool Take(size_t n);
    const uint8_t* data_ = nullptr;
    size_t size_ = 0, pos_ = 0;
    bool failed_ = false;
};

// Appends little-endian values.
struct ReplayWriter {
    std::vector<uint8_t> bytes;
    void U8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void U16(uint32_t v) { U8(v), U8(v >> 8); }
    void U32(uint32_t v) { U16(v), U16(v >> 16); }
    void F32(float v);  // 32-bit IEEE
    void Bytes(const void* data, size_t n);
    void Text(const char* text, size_t n);  // exactly n bytes, zero-filled, the last always zero
    void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    // A record's 4-byte head in both replay kinds: the 16-bit step or frame, the kind and its argument.
    void RecordHead(uint32_t step, uint8_t kind, uint8_t argument) {
        U16(step & 0xFFFFu);
        U8(kind);
        U8(argument);
    }
    void AppendTo(FILE* file) const {
        if (file && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    }
};

// Starts an info record for the replay <folder>/<name>.<extension>: clears it and reads the file. False with the
// status set (ReplayInfoCannotOpen, or ReplayInfoRefused for a later file version) when there is nothing to read.
bool OpenReplayForInfo(const char* folder, const char* name, const char* extension, const char* id, int newestVersion,
                       ReplayInfo& info, int& version, std::vector<uint8_t>& data);

// Reads a whole replay file after checking its header; nullptr on success, else the failure text of the header
// check (the same texts as every data file).
const char* ReadReplayFile(const std::string& path, const char* id, int newestVersion, int& version,
                           std::vector<uint8_t>& data);

// Reads a replay for playback. Its name comes from players, commands and other programs, so only a plain name
// inside the folder is taken. 0 on success; 2 when it cannot be read, 3 when a later version wrote it, each with
// its message shown.
int ReadReplayForPlayback(const char* folder, const char* name, const char* extension, const char* id,
                          int newestVersion, int& version, std::vector<uint8_t>& data);
