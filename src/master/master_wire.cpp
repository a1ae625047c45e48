// Parsing and building the master server's first request and message framing.
#include "master/master_wire.h"

namespace master {

namespace {

// Converts between raw bytes and the structures of the master protocol. The first request has
// fixed offsets: ParseFirstRequest checks and unpacks it, BuildFirstRequest writes the same
// layout, and FirstRequestProof computes the value for its proof field. MessageCutter handles
// framing: bytes go in through Append, then Next is called until it returns 0.
bool KnownJob(int job) {
    return job == JobList || job == JobJoinByName || job == JobRegisterHost || job == JobFindUser ||
           job == JobMeeting || job == JobUpdateReport;
}

}  // namespace

// out needs room for width bytes, as the text may fill width - 1 and takes a zero. On false it is
// left untouched.
bool ReadFieldText(const uint8_t* field, size_t width, char* out) {
    const void* zero = std::memchr(field, 0, width);
    if (!zero)
        return false;
    size_t n = static_cast<const uint8_t*>(zero) - field;
    std::memcpy(out, field, n);
    out[n] = 0;
    return true;
}

// The root ends at 4 + 80 = 84 and the name at 124. Byte 124, the result, is accepted with any
// value.
bool IsUpdateReport(const uint8_t* p, size_t length) {
    char root[80], name[40];
    return length == 128 && HasTag(p, length, "URP") && ReadFieldText(p + 4, sizeof root, root) &&
           ReadFieldText(p + 84, sizeof name, name) && name[0] && IsPrintableText(root) && IsPrintableText(name) &&
           p[125] == 0 && p[126] == 0 && p[127] == 0;
}

bool ParseFirstRequest(const uint8_t* p, size_t length, FirstRequest& out) {
    // Byte 6 carries 8 in its high half and the job in the low one: 0x82 is job 2.
    if (length != FirstRequestBytes || !HasTag(p, length, "QZT") || p[4] != 4 || p[5] != 0 || (p[6] & 0xF0) != 128)
        return false;
    out = FirstRequest{};
    out.job = p[6] & 0x0F;
    if (!KnownJob(out.job))
        return false;
    out.flags = p[7];
    std::memcpy(out.jobData, p + 8, JobDataBytes);
    if (!ReadFieldText(p + 40, NameBytes, out.userName))
        return false;
    out.programKind = p[64];
    out.jobByte = p[65];
    out.seed = Get16(p + 66);
    // Only copied; checking the proof needs the key and the nonce, which are not available here.
    out.hash = Get32(p + FirstRequestProofAt);
    out.gamePort = Get16(p + 72);
    out.gameCode = Get16(p + 74);
    return out.gameCode == GameCode;
}

void BuildFirstRequest(const FirstRequest& r, uint8_t out[FirstRequestBytes]) {
    std::memset(out, 0, FirstRequestBytes);
    // Four bytes, because HasTag also demands the literal's terminating zero.
    std::memcpy(out, "QZT", 4);
    out[4] = 4;
    out[6] = uint8_t(128 + (r.job & 0x0F));
    out[7] = r.flags;
    std::memcpy(out + 8, r.jobData, JobDataBytes);
    std::memcpy(out + 40, r.userName, NameBytes);
    out[40 + NameBytes - 1] = 0;
    out[64] = r.programKind;
    out[65] = r.jobByte;
    Put16(out + 66, r.seed);
    Put32(out + FirstRequestProofAt, r.hash);
    Put16(out + 72, r.gamePort);
    Put16(out + 74, r.gameCode);
}

uint32_t FirstRequestProof(const uint8_t request[FirstRequestBytes], const AccountKey& key,
                           const uint8_t nonce[MasterNonceBytes]) {
    uint8_t signedPart[FirstRequestBytes];
    std::memcpy(signedPart, request, FirstRequestBytes);
    // The proof cannot cover itself, so both sides zero its field; a copy keeps the request
    // intact.
    Put32(signedPart + FirstRequestProofAt, 0);
    return MasterRequestProof(key, nonce, signedPart, FirstRequestBytes);
}

ListFilter ReadListFilter(const FirstRequest& r) {
    ListFilter f;
    f.carsRequired = Get32(r.jobData + 4) & CarMask;
    f.carsExcluded = Get32(r.jobData + 8) & CarMask;
    f.rulesRequired = Get32(r.jobData + 12) & RuleMask;
    f.rulesExcluded = Get32(r.jobData + 16) & RuleMask;
    f.filterFlags = Get32(r.jobData + 20);
    return f;
}

// Moving the unread bytes to the front invalidates payload pointers from Next. With 1000 bytes
// pending, 24 fit; 30 are refused whole, with nothing copied.
bool MessageCutter::Append(const uint8_t* data, size_t length) {
    if (start_ > 0) {
        std::memmove(buffer_, buffer_ + start_, used_ - start_);
        used_ -= start_;
        start_ = 0;
    }
    if (length > Capacity - used_)
        return false;
    std::memcpy(buffer_ + used_, data, length);
    used_ += length;
    return true;
}

int MessageCutter::Next(const uint8_t*& payload, size_t& length) {
    if (used_ == start_)
        return 0;
    size_t n = buffer_[start_];
    if (n == 0)
        return -1;
    // start_ stays put until the message is complete. With bytes 3,a,b,c,2,d the first call yields
    // abc; the next returns 0 and keeps 2,d.
    if (used_ - start_ < n + 1)
        return 0;
    payload = buffer_ + start_ + 1;
    length = n;
    start_ += n + 1;
    return 1;
}

}  // namespace master
