// Binary data files and the one stream type that reads and writes them.
// Every file starts with an 8-byte StreamHeader: a 6-character ID and the version, high byte first. Everything
// after the header is little-endian (floats as IEEE 754 single bit patterns, texts in zero-filled fields).
//
// A stream knows how much data it has and keeps a sticky failure flag: a read past the end yields zeros and
// marks the stream failed, in every mode. Readers check Ok() (or Failed()) before they use what they read,
// and check counts against their limits and against Remaining() before allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/checksums.h"

// The failure text shown with the path of a file that could not be written.
inline constexpr const char* TextCouldNotCreate = "Could not create file :";

struct Screen;  // a screen of the interface; only handed to the error dialog

// Shows a stream failure text and the path over a screen. Installed by the interface; when none is installed,
// or no screen is passed, nothing is shown.
using StreamErrorDialog = void (*)(Screen* screen, const char* text, const char* path);
extern StreamErrorDialog gStreamErrorDialog;

constexpr size_t StreamHeaderSize = 8;
// The largest body OpenRead loads whole: far above any data file the program reads, and small enough that a huge
// or damaged file never becomes one huge allocation. Larger files can still be read directly.
constexpr uint64_t MaxWholeFileBody = uint64_t(64) << 20;

struct StreamHeader {
    char id[6];
    uint8_t versionHigh;
    uint8_t versionLow;
};

class BinaryStream {
public:
    enum Mode : int { ModeFile = 0, ModeMemory = 1, ModeEnciphered = 2, ModeWholeFile = 3, ModeWrite = 4 };

    BinaryStream() = default;
    ~BinaryStream();
    BinaryStream(const BinaryStream&) = delete;
    BinaryStream& operator=(const BinaryStream&) = delete;

    // Opens for reading in file mode; nullptr on success, else the failure text (the stream is then closed).
    const char* Open(const char* path, const char* expectedId, int& version, int maxVersion);
    // Open, then (unless direct) the body is read into memory and the file closed; a body above
    // MaxWholeFileBody is refused as a file that cannot be opened. On failure with a screen, the failure text and
    // path are shown over it. True when open.
    bool OpenRead(Screen* screen, const char* path, const char* expectedId, int& version, int maxVersion,
                  bool direct = false);
    // The failure text of the last OpenRead that failed, else nullptr.
    const char* OpenFailure() const { return openFailure_; }
    // A header-prefixed block in memory: version from bytes 6 and 7, reading starts at byte 8; the ID is not
    // checked. A block shorter than the header opens failed.
    void OpenMemory(const void* block, size_t length, int& version);
    // A headerless body in memory (for the bodies that other files or packets embed).
    void OpenBody(const void* data, size_t length);
    // Enciphered 8-byte TEA blocks in memory, read as 1, 2 or 4-byte values; the key is held by reference.
    void OpenEnciphered(const void* data, size_t length, const TeaKey& key);
    // Creates a file for writing with the header. The data goes to a temporary file that Close() renames over
    // the target, so a failed save never destroys the old file. False (and a dialog) on failure.
    bool Create(Screen* screen, const char* path, const char* id, int version);

    // Ends the stream. For a written file: true when every write succeeded and the file is in place.
    bool Close();
    // Ends a written file without keeping it.
    void Discard();

    uint8_t ReadByte();
    int16_t ReadShort();
    uint16_t ReadUShort();
    int32_t ReadInt();
    uint32_t ReadUInt();
    float ReadFloat();
    float ReadFloatClamped(float min, float max);  // NaN reads as min
    void ReadBytes(void* buffer, size_t n);
    void ReadBlock(void* buffer, size_t n);
    // A zero-filled text field of n bytes; out (n bytes) always ends with a zero.
    void ReadFixedString(char* out, size_t n);
    void Skip(size_t n);

    void WriteByte(uint8_t value);
    void WriteShort(int value);
    void WriteInt(int32_t value);
    void WriteUInt(uint32_t value);
    void WriteFloat(float value);
    void WriteBytes(const void* buffer, size_t n);
    void WriteFixedString(const char* text, size_t n);  // exactly n bytes, the last always zero
    void WritePadding(size_t n);                        // n / 4 zero 32-bit words

    bool IsOpen() const { return mode_ != ModeClosed; }
    bool Failed() const { return failed_; }
    bool Ok() const { return IsOpen() && !failed_; }
    void Fail() { failed_ = true; }  // a reader found a value out of range
    int GetMode() const { return mode_; }
    size_t Remaining() const;  // bytes left to read
    // True when count is within limit and count items of itemSize bytes can still be read; else fails the stream.
    bool CheckCount(uint32_t count, uint32_t limit, size_t itemSize);

private:
    static constexpr int ModeClosed = -1;
    const char* LoadBody();  // reads the open file's body into memory; the failure text, or nullptr
    bool Take(void* out, size_t n);
    void Put(const void* data, size_t n);

    int mode_ = ModeClosed;
    bool failed_ = false;
    const char* openFailure_ = nullptr;
    FILE* file_ = nullptr;
    uint64_t fileLength_ = 0;
    uint64_t filePos_ = 0;
    const uint8_t* cursor_ = nullptr;
    const uint8_t* end_ = nullptr;
    std::vector<uint8_t> owned_;
    const TeaKey* key_ = nullptr;
    uint8_t block_[8] = {};
    size_t blockPos_ = 8;
    std::string writePath_;
    std::string tempPath_;
};

// File operations of the program (paths with '/', resolved case-insensitively when read).
bool FileExists(const char* path);               // a regular file that can be opened for reading
bool CanAppendFile(const char* path);            // created when missing
uint32_t GetFileLength(const char* path);        // 0 when missing
uint32_t GetFileMinutes(const char* path);       // Windows file time in minutes; 0 when missing
bool CopyDataFile(const char* from, const char* to);  // false on any read or write error
int CompareFiles(const char* a, const char* b);  // 0 either unreadable, 1 same bytes, 2 different
