// Keyed hashes on libsodium: HMAC-SHA-256 and the Argon2id account key.
#include "core/keyed_hash.h"

#include <sodium.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Argon2id cost of an account key: libsodium's interactive limits, paid once per login by the program and once
// per account by the server. Changing them changes every key: the program and the server must agree.
constexpr unsigned long long AccountKeyOps = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t AccountKeyMemory = crypto_pwhash_MEMLIMIT_INTERACTIVE;
// Each domain string is hashed with its terminating zero (sizeof), which marks where it ends and
// keeps the inputs of a master proof and a host proof apart even under the same account key.
constexpr char AccountSaltDomain[] = "korvane account key";
constexpr char MasterLoginDomain[] = "korvane master login";
constexpr char HostLoginDomain[] = "korvane host login";

// A name as both ends compare it: ASCII letters lower-cased, cut to leave its zero in the field.
template <size_t N>
void LowerName(const char* name, char (&out)[N]) {
    // The whole field is zeroed, not just the byte after the name: HostLoginProof hashes all 32
    // bytes, so leftovers past the name would change the proof.
    std::memset(out, 0, N);
    // Stops at N - 1, so a 24-byte field takes 23 characters and longer names that agree in those
    // 23 count as the same name.
    for (size_t i = 0; i < N - 1 && name[i]; ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
}

struct Bytes {
    const void* data;
    size_t length;
};

// HMAC-SHA-256 under the key of the parts one after the other.
void Hmac(const void* key, size_t keyLength, std::initializer_list<Bytes> parts, uint8_t mac[crypto_auth_hmacsha256_BYTES]) {
    InitKeyedHash();
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, static_cast<const uint8_t*>(key), keyLength);
    // No lengths go in between the parts, so "ab" + "c" and "a" + "bc" give the same MAC; callers
    // keep the boundaries clear with a fixed-size field or a zero-ended prefix.
    for (const Bytes& part : parts)
        crypto_auth_hmacsha256_update(&state, static_cast<const uint8_t*>(part.data), part.length);
    crypto_auth_hmacsha256_final(&state, mac);
}

uint32_t First32(std::initializer_list<Bytes> parts, const void* key, size_t keyLength) {
    uint8_t mac[crypto_auth_hmacsha256_BYTES];
    Hmac(key, keyLength, parts, mac);
    // Assembled byte by byte, so the value does not depend on the machine: mac bytes 01 02 03 04
    // give 0x04030201.
    return uint32_t(mac[0]) | uint32_t(mac[1]) << 8 | uint32_t(mac[2]) << 16 | uint32_t(mac[3]) << 24;
}

// The salt is an unkeyed BLAKE2b hash of the domain and the lowered name, so "Bob" and "bob" get
// the same salt and the same password gives them the same key.
void AccountSalt(const char* accountName, uint8_t salt[crypto_pwhash_SALTBYTES]) {
    char lowered[AccountNameBytes];
    LowerName(accountName, lowered);
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_pwhash_SALTBYTES);
    crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(AccountSaltDomain), sizeof AccountSaltDomain);
    // Only the characters are hashed, without the field's padding, so the salt does not depend on
    // AccountNameBytes for names that fit.
    crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(lowered), std::strlen(lowered));
    crypto_generichash_final(&state, salt, crypto_pwhash_SALTBYTES);
}

}  // namespace

bool InitKeyedHash() {
    // sodium_init gives 0 the first time, 1 when the library is already running and -1 on failure,
    // so repeated calls are harmless.
    return sodium_init() >= 0;
}

uint32_t KeyedHash32(const void* key, size_t keyLength, const void* message, size_t messageLength) {
    return First32({{message, messageLength}}, key, keyLength);
}

bool DeriveAccountKey(const char* accountName, const char* password, AccountKey& out) {
    if (!InitKeyedHash())
        return false;
    uint8_t salt[crypto_pwhash_SALTBYTES];
    AccountSalt(accountName, salt);
    return crypto_pwhash(out.bytes, sizeof out.bytes, password, std::strlen(password), salt, AccountKeyOps,
                         AccountKeyMemory, crypto_pwhash_ALG_ARGON2ID13) == 0;
}

// Hashes the request exactly as given: the caller zeroes the proof field beforehand, both when
// making and when checking a proof.
uint32_t MasterRequestProof(const AccountKey& key, const uint8_t nonce[MasterNonceBytes], const uint8_t* request,
                            size_t length) {
    return First32({{MasterLoginDomain, sizeof MasterLoginDomain}, {nonce, MasterNonceBytes}, {request, length}},
                   key.bytes, sizeof key.bytes);
}

uint32_t HostLoginProof(const AccountKey& key, const char* hostName, uint32_t challenge) {
    char host[HostNameBytes];
    LowerName(hostName, host);
    // The challenge is laid out low byte first by hand, so that both ends hash the same four bytes
    // whatever their byte order.
    const uint8_t bytes[4] = {uint8_t(challenge), uint8_t(challenge >> 8), uint8_t(challenge >> 16),
                              uint8_t(challenge >> 24)};
    return First32({{HostLoginDomain, sizeof HostLoginDomain}, {host, HostNameBytes}, {bytes, 4}}, key.bytes,
                   sizeof key.bytes);
}

bool SameLoginHash(uint32_t a, uint32_t b) {
    uint8_t x[4], y[4];
    std::memcpy(x, &a, 4);
    std::memcpy(y, &b, 4);
    return sodium_memcmp(x, y, 4) == 0;
}

uint8_t UpperCaseLatin1(uint8_t c) {
    // 247 is left out because it is the division sign: minus 32 it would become 215, the
    // multiplication sign.
    if ((c >= 'a' && c <= 'z') || (c >= 224 && c <= 246) || (c >= 248 && c <= 254)) return uint8_t(c - 32);
    if (c == 154 || c == 156 || c == 158) return uint8_t(c - 16);
    if (c == 255) return 159;
    return c;
}

uint32_t SkinCheckValue(const AccountKey& key, const char* accountName) {
    uint8_t upper[AccountNameBytes] = {};
    size_t n = 0;
    for (; n < AccountNameBytes - 1 && accountName[n]; ++n)
        upper[n] = UpperCaseLatin1(static_cast<uint8_t>(accountName[n]));
    uint8_t mac[crypto_auth_hmacsha256_BYTES];
    // Only the n name bytes are hashed, without a terminating zero or padding.
    Hmac(key.bytes, sizeof key.bytes, {{upper, n}}, mac);
    // The opposite byte order to First32: mac bytes 01 02 03 04 give 0x01020304.
    return uint32_t(mac[0]) << 24 | uint32_t(mac[1]) << 16 | uint32_t(mac[2]) << 8 | uint32_t(mac[3]);
}

uint16_t NewLoginSeed() {
    InitKeyedHash();
    // randombytes_uniform(65535) yields 0..65534, so adding 1 gives 1..65535, which just fits 16
    // bits.
    return static_cast<uint16_t>(1 + randombytes_uniform(65535));
}

void NewMasterNonce(uint8_t nonce[MasterNonceBytes]) {
    InitKeyedHash();
    randombytes_buf(nonce, MasterNonceBytes);
}

void LockoutText(int seconds, char out[LockoutTextBytes]) {
    // The clamp to 1..999 also bounds the length: with three digits the text is 30 characters and
    // its zero, within the 32 bytes.
    std::snprintf(out, LockoutTextBytes, "Locked out: try again in %d s", seconds < 1 ? 1 : seconds > 999 ? 999 : seconds);
}
