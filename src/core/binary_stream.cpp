/*
 * Reads and writes binary data, little-endian except for the version, in files that start with a
 * six-byte id and a two-byte version. The source may be an open file, a file loaded whole, a
 * caller's block or enciphered data; mode_ says which, and the Read methods all fetch through
 * Take. Writing goes through Put into a temporary file, which replaces the target only when Close
 * succeeds. A failure sticks: reads then give zeros and writes do nothing until the stream is
 * opened again, so a run of fields can be handled before testing once.
 */
#include "core/binary_stream.h"

#include <unistd.h>

#include <cmath>
#include <cstring>

#include "platform/system/files.h"

// Until a dialog is installed, failures are reported only through return values.
StreamErrorDialog gStreamErrorDialog = nullptr;

namespace {

const char* const TextCouldNotOpen = "Could not open file :";
const char* const TextHeaderCheck = "File failed header check :";
const char* const TextLaterVersion = "File was created by a later version :";
const char* const TextIdLength = "Id length not 6";

void ShowFailure(Screen* screen, const char* text, const char* path) {
    if (screen && gStreamErrorDialog) gStreamErrorDialog(screen, text, path);
}

}  // namespace

BinaryStream::~BinaryStream() {
    // A file still being written at this point was not finished with Close, so it is thrown away
    // and the target stays as it was.
    if (mode_ == ModeWrite)
        Discard();
    else
        Close();
}

const char* BinaryStream::Open(const char* path, const char* expectedId, int& version, int maxVersion) {
    Close();
    failed_ = false;
    // Version stays 0 if the header cannot be read, but holds the file's own number when the file
    // is refused as too new.
    version = 0;
    file_ = platform::OpenForRead(path);
    if (!file_) return TextCouldNotOpen;
    // Size stays 0 if it cannot be found, and the header read below then fails.
    uint64_t size = 0;
    platform::GetFileSize(path, size);
    fileLength_ = size;
    filePos_ = 0;
    mode_ = ModeFile;
    char id[6];
    ReadBlock(id, 6);
    if (failed_ || std::memcmp(id, expectedId, 6) != 0) {
        Close();
        return TextHeaderCheck;
    }
    int high = ReadByte();
    int low = ReadByte();
    if (failed_) {
        Close();
        return TextHeaderCheck;
    }
    // The high byte comes first here, unlike the other numbers: bytes 1 and 4 give version 260.
    version = high << 8 | low;
    if (version > maxVersion) {
        Close();
        return TextLaterVersion;
    }
    return nullptr;
}

bool BinaryStream::OpenRead(Screen* screen, const char* path, const char* expectedId, int& version,
                            int maxVersion, bool direct) {
    openFailure_ = Open(path, expectedId, version, maxVersion);
    // Unless direct is set, the rest of the file is loaded at once and the file closed; a direct
    // stream keeps reading from disk.
    if (!openFailure_ && !direct) openFailure_ = LoadBody();
    if (!openFailure_) return true;
    ShowFailure(screen, openFailure_, path);
    return false;
}

const char* BinaryStream::LoadBody() {
    // The limit is tested before the buffer is allocated, so an oversized file costs no memory.
    if (fileLength_ - StreamHeaderSize > MaxWholeFileBody) {
        Close();
        return TextCouldNotOpen;
    }
    size_t bodyLength = static_cast<size_t>(fileLength_ - StreamHeaderSize);
    std::vector<uint8_t> body(bodyLength);
    if (bodyLength != 0 && fread(body.data(), 1, bodyLength, file_) != bodyLength) {
        Close();
        return TextCouldNotOpen;
    }
    fclose(file_);
    file_ = nullptr;
    // The cursor is taken from owned_ after the move, as that vector keeps the bytes alive until
    // Close.
    owned_ = std::move(body);
    cursor_ = owned_.data();
    end_ = owned_.data() + owned_.size();
    mode_ = ModeWholeFile;
    return nullptr;
}

// Reads a block with a header but does not check the id, which is left to the caller. The block is
// not copied and must outlive the reading.
void BinaryStream::OpenMemory(const void* block, size_t length, int& version) {
    Close();
    failed_ = false;
    mode_ = ModeMemory;
    const uint8_t* p = static_cast<const uint8_t*>(block);
    // A missing or short block leaves an empty stream already marked as failed, with version 0.
    if (!p || length < StreamHeaderSize) {
        version = 0;
        cursor_ = end_ = p;
        failed_ = true;
        return;
    }
    version = p[6] << 8 | p[7];
    cursor_ = p + StreamHeaderSize;
    end_ = p + length;
}

// For data without a header. It is not copied; null gives an empty stream on which the first read
// of a byte or more fails.
void BinaryStream::OpenBody(const void* data, size_t length) {
    Close();
    failed_ = false;
    mode_ = ModeMemory;
    cursor_ = static_cast<const uint8_t*>(data);
    end_ = cursor_ ? cursor_ + length : cursor_;
}

void BinaryStream::OpenEnciphered(const void* data, size_t length, const TeaKey& key) {
    Close();
    failed_ = false;
    mode_ = ModeEnciphered;
    cursor_ = static_cast<const uint8_t*>(data);
    // The cipher works on blocks of 8 bytes, so the length is rounded down: 20 bytes give 16
    // usable ones.
    end_ = cursor_ ? cursor_ + (length & ~size_t(7)) : cursor_;
    // Only the address is kept, so the caller's key must live as long as the stream is read.
    key_ = &key;
    // 8 means that no deciphered byte is waiting, which makes the first read decipher a block.
    blockPos_ = 8;
}

bool BinaryStream::Create(Screen* screen, const char* path, const char* id, int version) {
    Close();
    failed_ = false;
    if (std::strlen(id) != 6) {
        ShowFailure(screen, TextIdLength, path);
        return false;
    }
    writePath_ = path;
    // The process number keeps two running programs from writing to the same temporary file.
    tempPath_ = writePath_ + ".tmp" + std::to_string(getpid());
    file_ = fopen(tempPath_.c_str(), "wb");
    if (!file_) {
        ShowFailure(screen, TextCouldNotCreate, path);
        return false;
    }
    mode_ = ModeWrite;
    WriteBytes(id, 6);
    WriteByte(uint8_t(version >> 8));
    WriteByte(uint8_t(version));
    return true;
}

// For a written file, false means that the target was not replaced. Closing a stream that was
// being read, or was already closed, returns true.
bool BinaryStream::Close() {
    bool ok = true;
    if (mode_ == ModeWrite) {
        // Buffered data may first meet a full disk here, so flush and close are both checked
        // before the rename.
        if (fflush(file_) != 0) failed_ = true;
        if (fclose(file_) != 0) failed_ = true;
        file_ = nullptr;
        std::string existing = platform::ResolvePath(writePath_);
        if (!failed_ && rename(tempPath_.c_str(), existing.c_str()) != 0) failed_ = true;
        if (failed_) unlink(tempPath_.c_str());
        ok = !failed_;
    } else if (file_) {
        fclose(file_);
        file_ = nullptr;
    }
    owned_.clear();
    owned_.shrink_to_fit();
    cursor_ = end_ = nullptr;
    key_ = nullptr;
    mode_ = ModeClosed;
    return ok;
}

void BinaryStream::Discard() {
    if (mode_ == ModeWrite) {
        fclose(file_);
        file_ = nullptr;
        unlink(tempPath_.c_str());
        // Marked closed first, so that the Close below does not try to finish the file that was
        // just removed.
        mode_ = ModeClosed;
    }
    Close();
}

size_t BinaryStream::Remaining() const {
    switch (mode_) {
    case ModeFile: return static_cast<size_t>(fileLength_ > filePos_ ? fileLength_ - filePos_ : 0);
    case ModeMemory:
    case ModeWholeFile: return static_cast<size_t>(end_ - cursor_);
    // Counts the blocks not yet deciphered plus the rest of the current one: after 3 of 16 bytes,
    // 8 + 5 = 13 remain.
    case ModeEnciphered: return static_cast<size_t>(end_ - cursor_) + (8 - blockPos_);
    default: return 0;
    }
}

bool BinaryStream::CheckCount(uint32_t count, uint32_t limit, size_t itemSize) {
    // Dividing what remains avoids an overflow in count * itemSize. With 1000 bytes left and items
    // of 12 bytes, 83 is the highest count accepted.
    if (failed_ || count > limit || (itemSize != 0 && count > Remaining() / itemSize)) {
        failed_ = true;
        return false;
    }
    return true;
}

// Gives either all n bytes or n zeros with failed_ set, so a caller never sees a partly read
// value.
bool BinaryStream::Take(void* out, size_t n) {
    uint8_t* o = static_cast<uint8_t*>(out);
    if (failed_ || n > Remaining()) {
        std::memset(o, 0, n);
        failed_ = true;
        return false;
    }
    switch (mode_) {
    case ModeFile:
        if (fread(o, 1, n, file_) != n) {
            std::memset(o, 0, n);
            failed_ = true;
            return false;
        }
        filePos_ += n;
        return true;
    case ModeMemory:
    case ModeWholeFile:
        if (n) std::memcpy(o, cursor_, n);
        cursor_ += n;
        return true;
    case ModeEnciphered:
        for (size_t i = 0; i < n; ++i) {
            // A block is deciphered only when its first byte is needed, so one read can span
            // several blocks.
            if (blockPos_ == 8) {
                TeaDecipher(cursor_, block_, *key_);
                cursor_ += 8;
                blockPos_ = 0;
            }
            o[i] = block_[blockPos_++];
        }
        return true;
    default:
        std::memset(o, 0, n);
        failed_ = true;
        return false;
    }
}

uint8_t BinaryStream::ReadByte() {
    uint8_t b[1];
    Take(b, 1);
    return b[0];
}

uint16_t BinaryStream::ReadUShort() {
    uint8_t b[2];
    Take(b, 2);
    return uint16_t(b[0] | b[1] << 8);
}

int16_t BinaryStream::ReadShort() { return static_cast<int16_t>(ReadUShort()); }

uint32_t BinaryStream::ReadUInt() {
    uint8_t b[4];
    Take(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

int32_t BinaryStream::ReadInt() { return static_cast<int32_t>(ReadUInt()); }

float BinaryStream::ReadFloat() {
    uint32_t bits = ReadUInt();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

float BinaryStream::ReadFloatClamped(float min, float max) {
    float f = ReadFloat();
    // NaN is tested on its own because it would pass both comparisons; it becomes min.
    if (std::isnan(f) || f < min) return min;
    return f > max ? max : f;
}

void BinaryStream::ReadBytes(void* buffer, size_t n) { Take(buffer, n); }

void BinaryStream::ReadBlock(void* buffer, size_t n) {
    if (mode_ == ModeEnciphered) {
        // Enciphered data is read as whole words.
        uint8_t* o = static_cast<uint8_t*>(buffer);
        // n should be a multiple of 4 in this mode: a request for 10 bytes fills only 8.
        size_t words = n / 4;
        for (size_t i = 0; i < words; ++i) {
            uint32_t v = ReadUInt();
            std::memcpy(o + 4 * i, &v, 4);
        }
        return;
    }
    Take(buffer, n);
}

void BinaryStream::ReadFixedString(char* out, size_t n) {
    if (n == 0) return;
    Take(out, n);
    // The last byte is overwritten with zero even if the file used it, so a 16-byte field yields
    // at most 15 characters.
    out[n - 1] = 0;
}

void BinaryStream::Skip(size_t n) {
    // Skipping reads and drops the bytes, which keeps file position and cipher state right in any
    // mode: 600 bytes go as 256, 256 and 88.
    uint8_t scratch[256];
    while (n > 0 && !failed_) {
        size_t step = n < sizeof scratch ? n : sizeof scratch;
        Take(scratch, step);
        n -= step;
    }
}

void BinaryStream::Put(const void* data, size_t n) {
    // Writing to a stream that was not opened with Create counts as a failure too.
    if (mode_ != ModeWrite || failed_) {
        failed_ = true;
        return;
    }
    if (n && fwrite(data, 1, n, file_) != n) failed_ = true;
}

void BinaryStream::WriteByte(uint8_t value) { Put(&value, 1); }

void BinaryStream::WriteShort(int value) {
    // Only the low 16 bits are kept: 70000 is stored as 4464.
    uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
    Put(b, 2);
}

void BinaryStream::WriteUInt(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Put(b, 4);
}

void BinaryStream::WriteInt(int32_t value) { WriteUInt(static_cast<uint32_t>(value)); }

void BinaryStream::WriteFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    WriteUInt(bits);
}

void BinaryStream::WriteBytes(const void* buffer, size_t n) { Put(buffer, n); }

void BinaryStream::WriteFixedString(const char* text, size_t n) {
    if (n == 0) return;
    std::vector<uint8_t> field(n, 0);
    // Text is cut to n - 1 bytes and the rest stays zero: "abc" in a field of 8 is followed by
    // five zeros.
    size_t len = text ? strnlen(text, n - 1) : 0;
    std::memcpy(field.data(), text, len);
    Put(field.data(), n);
}

void BinaryStream::WritePadding(size_t n) {
    // Writes whole words only, so n should be a multiple of 4; 10 gives 8 bytes.
    for (size_t i = 0; i < n / 4; ++i) WriteUInt(0);
}

bool FileExists(const char* path) { return platform::IsRegularFile(path); }

bool CanAppendFile(const char* path) {
    std::string resolved = platform::ResolvePath(path);
    // Append mode leaves existing contents alone but creates the file if it is missing.
    FILE* f = fopen(resolved.c_str(), "ab");
    if (!f) return false;
    fclose(f);
    return true;
}

uint32_t GetFileLength(const char* path) {
    uint64_t size = 0;
    if (!platform::GetFileSize(path, size)) return 0;
    // Sizes beyond 32 bits are reported as the highest value and do not wrap; 0 means empty or not
    // found.
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

uint32_t GetFileMinutes(const char* path) { return platform::GetFileMinutes(path); }

bool CopyDataFile(const char* from, const char* to) { return platform::CopyFileBytes(from, to); }

int CompareFiles(const char* a, const char* b) {
    std::vector<uint8_t> da, db;
    // 0 means that one of the files could not be read, 1 that they are equal and 2 that they
    // differ.
    if (!platform::ReadWholeFile(a, da) || !platform::ReadWholeFile(b, db)) return 0;
    return da == db ? 1 : 2;
}
