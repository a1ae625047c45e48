// Small multiplayer data files (see small_files.h).
#include "net/small_files.h"

#include <cstring>
#include <string>

#include "core/message_sink.h"
#include "platform/system/files.h"

// The header is six ID bytes and a big-endian version: 01 02 means 258. The body is cleared first,
// so it stays empty unless the result is Ok.
SmallFileRead ReadSmallFile(const char* path, const char* id, int maxVersion, std::vector<uint8_t>& body) {
    body.clear();
    std::vector<uint8_t> data;
    if (!platform::IsRegularFile(path) || !platform::ReadWholeFile(path, data)) return SmallFileRead::Missing;
    // The size test keeps the header reads inside the data; a file of exactly 8 bytes passes with
    // an empty body.
    if (data.size() < 8 || std::memcmp(data.data(), id, 6) != 0) return SmallFileRead::OtherHeader;
    const int version = data[6] << 8 | data[7];
    if (version > maxVersion) return SmallFileRead::OtherHeader;
    body.assign(data.begin() + 8, data.end());
    return SmallFileRead::Ok;
}

bool WriteSmallFile(const char* path, const char* id, int version, const std::vector<uint8_t>& body, unsigned mode) {
    std::vector<uint8_t> data(8);
    std::memcpy(data.data(), id, 6);
    data[6] = uint8_t(version >> 8);
    data[7] = uint8_t(version);
    data.insert(data.end(), body.begin(), body.end());
    if (platform::AtomicWriteFile(path, data.data(), data.size(), mode)) return true;
    ShowMessageLine(MessageKind::Error, "Could not create file : %s", path);
    return false;
}

void ReportDamagedFile(const char* path) {
    ShowMessageLine(MessageKind::Error, "File is corrupted : %s", path);
    // The damaged file is copied, not moved, so it also stays under its own name.
    const std::string kept = std::string(path) + ".bad";
    if (!platform::CopyFileBytes(path, kept)) ShowMessageLine(MessageKind::Error, "Could not create file : %s", kept.c_str());
}

uint32_t GetLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t GetLE64(const uint8_t* p) { return uint64_t(GetLE32(p)) | uint64_t(GetLE32(p + 4)) << 32; }

void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The low half goes first, the order GetLE64 reads.
void PutLE64(std::vector<uint8_t>& out, uint64_t v) {
    PutLE32(out, uint32_t(v));
    PutLE32(out, uint32_t(v >> 32));
}

void PutField(std::vector<uint8_t>& out, const char* text, int size) {
    const size_t at = out.size();
    out.resize(at + size_t(size), 0);
    if (!text) return;
    // Stops one byte short of the field, so the last zero from resize remains: "abcd" in a field
    // of 4 becomes "abc" and a zero. A null text leaves the whole field zero.
    for (int i = 0; i + 1 < size && text[i]; ++i) out[at + size_t(i)] = uint8_t(text[i]);
}
