// The master server's wire: [length byte][payload] messages, the 76-byte first request of a job, and the
// little-endian fields of the replies. Nothing here knows sockets; the server and the tests share it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/keyed_hash.h"

namespace master {

constexpr uint16_t GameCode = 29;
constexpr int FirstRequestBytes = 76;
constexpr int FirstRequestProofAt = 68;  // the login proof's 4 bytes; zeroed where the proof is computed
constexpr int JobDataBytes = 32;
constexpr int NameBytes = 24;  // user names: at most 23 characters and a zero byte
constexpr int HostNameBytes = 32;
constexpr int TextBytes = 32;  // a keyed text reply
constexpr int MaxMessage = 255;

enum Job : int {
    JobList = 0,
    JobJoinByName = 1,
    JobRegisterHost = 2,
    JobFindUser = 4,
    JobMeeting = 5,
    JobUpdateReport = 6,
};

// Registration flags (byte 7 of a job-2 request) and the flags of a host-list entry.
constexpr uint8_t RegisterHasPassword = 1;
constexpr uint8_t RegisterModified = 4;
constexpr uint8_t RegisterHidden = 128;
constexpr uint8_t EntryPrivate = 1;
constexpr uint8_t EntryModified = 4;
constexpr uint8_t EntryCheckable = 8;

// Program kinds at byte 64.
constexpr uint8_t KindProgram = 25;
constexpr uint8_t KindDedicated = 27;

struct FirstRequest {
    int job = 0;
    uint8_t flags = 0;
    uint8_t jobData[JobDataBytes] = {};
    char userName[NameBytes] = {};  // always zero-terminated once parsed
    uint8_t programKind = KindProgram;
    uint8_t jobByte = 0;
    uint16_t seed = 0;  // random, covered by the proof
    uint32_t hash = 0;  // the login proof (MasterRequestProof); 0 without a password
    uint16_t gamePort = 0;
    uint16_t gameCode = GameCode;
};

// false for anything that is not a well-formed first request of a known job (the connection is then dropped).
bool ParseFirstRequest(const uint8_t* bytes, size_t length, FirstRequest& out);
void BuildFirstRequest(const FirstRequest& request, uint8_t out[FirstRequestBytes]);
// The login proof a first request must carry on the connection whose hello gave the nonce (the request's own
// proof field does not count).
uint32_t FirstRequestProof(const uint8_t request[FirstRequestBytes], const AccountKey& key,
                           const uint8_t nonce[MasterNonceBytes]);

// Job-0 filter words at job data offsets 4..23 (after the version head).
struct ListFilter {
    uint32_t carsRequired = 0, carsExcluded = 0, rulesRequired = 0, rulesExcluded = 0, filterFlags = 0;
};
ListFilter ReadListFilter(const FirstRequest& request);
constexpr uint32_t FilterHidePrivate = 4;
constexpr uint32_t FilterHidePublic = 8;
constexpr uint32_t FilterHideEmpty = 16;
constexpr uint32_t RuleMask = 999;
constexpr uint32_t CarMask = 0xFFFFF;

// A text of a fixed field: the bytes up to the first zero; false when the field holds no zero byte.
bool ReadFieldText(const uint8_t* field, size_t width, char* out);

inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void Put32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24); }
inline bool HasTag(const uint8_t* p, size_t length, const char* tag) {
    return length >= 4 && std::memcmp(p, tag, 3) == 0 && p[3] == 0;
}

// A text into a fixed field, zero-filled, cut to leave its terminating zero.
inline void PutText(uint8_t* field, size_t width, const char* text) {
    std::memset(field, 0, width);
    size_t n = std::min(std::strlen(text), width - 1);
    std::memcpy(field, text, n);
}

// A host name or chat line as sent: printable bytes (colour codes and code-page letters included), no controls.
inline bool IsPrintableText(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p < 0x20)
            return false;
    return true;
}

// An update report as the game sends it: "URP", the download root (80 bytes) and the file name (40), each a
// printable text ending within its field, the name not empty, the result byte, and three zero bytes.
bool IsUpdateReport(const uint8_t* p, size_t length);

inline void PutAddress(uint8_t* p, uint32_t address) {  // network order, as it goes into a socket address
    p[0] = uint8_t(address >> 24);
    p[1] = uint8_t(address >> 16);
    p[2] = uint8_t(address >> 8);
    p[3] = uint8_t(address);
}

inline uint32_t GetAddress(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Cuts a byte stream into messages. The buffer is bounded: a peer that sends more than it holds, or a zero
// length byte, has broken the framing.
class MessageCutter {
public:
    static constexpr size_t Capacity = 1024;
    bool Append(const uint8_t* data, size_t length);  // false: overflow
    // 1: a message is in payload/length (valid until the next call); 0: more bytes needed; -1: framing broken.
    int Next(const uint8_t*& payload, size_t& length);
    size_t Pending() const { return used_ - start_; }

private:
    uint8_t buffer_[Capacity];
    size_t start_ = 0, used_ = 0;
};

}  // namespace master
