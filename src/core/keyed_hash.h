// Keyed hashes shared by the game and korvane-master: HMAC-SHA-256 cut to a 32-bit field, and the account key.
// An account's key is an Argon2id hash of its password, salted by the account name (lower-cased), so that the
// program and the master server derive the same 32 bytes without a salt on the wire; the server stores only this
// key. A login proves the key over a value fresh to the one who checks it, so that a proof seen on the wire or
// handed to a host is good for nothing else; the password itself never leaves the program.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int AccountKeyBytes = 32;
constexpr int AccountNameBytes = 24;  // zero-terminated on the wire, so at most 23 characters
constexpr int MasterNonceBytes = 8;   // the master's hello: fresh for every connection
constexpr int HostNameBytes = 32;     // a host name as registered with the master, zero-terminated
constexpr int LockoutTextBytes = 32;  // a refusal text, zero-terminated

struct AccountKey {
    uint8_t bytes[AccountKeyBytes] = {};
};

bool InitKeyedHash();  // false when the crypto library cannot start; every other call starts it itself
// The first 4 bytes of HMAC-SHA-256 (key, message), little-endian.
uint32_t KeyedHash32(const void* key, size_t keyLength, const void* message, size_t messageLength);
// false only when the hashing itself fails (out of memory); the password may be empty.
bool DeriveAccountKey(const char* accountName, const char* password, AccountKey& out);
// The proof of a first request to the master server: HMAC under the account key of "korvane master login", the
// nonce of the server's hello on this connection and the request's bytes with its proof field (bytes 68..71)
// zeroed. A request captured on the wire proves nothing on another connection.
uint32_t MasterRequestProof(const AccountKey& key, const uint8_t nonce[MasterNonceBytes], const uint8_t* request,
                            size_t length);
// The proof of a login to a host: HMAC under the account key of "korvane host login", the host's name as it is
// registered with the master (lower-cased, at most 31 bytes) and the host's challenge. The master checks it for
// the host that forwards it and that host's challenge only, and never takes it as a login of its own.
uint32_t HostLoginProof(const AccountKey& key, const char* hostName, uint32_t challenge);
bool SameLoginHash(uint32_t a, uint32_t b);  // compared in constant time
uint16_t NewLoginSeed();                    // from the system's random source; never 0
void NewMasterNonce(uint8_t nonce[MasterNonceBytes]);
// The refusal of a login during a lock-out after wrong passwords, with the seconds left (at least 1): the master
// sends it, and a host that forwards a login shows it to its guest.
void LockoutText(int seconds, char out[LockoutTextBytes]);

// One byte upper-cased by the Windows-1252 rule the skin server uses for names: a-z, 224-246 and 248-254 lose
// 32; 154, 156 and 158 lose 16; 255 becomes 159.
uint8_t UpperCaseLatin1(uint8_t c);
// The check value of a high-resolution skin request: HMAC-SHA-256 under the account key over the account name
// upper-cased (at most 23 bytes), its first 4 bytes read big-endian so that "%08X" shows them in order. Keyed by
// the account key rather than the password, so a server holding only account keys can check it and a value
// seen on the wire costs a guesser the key derivation for every password tried.
uint32_t SkinCheckValue(const AccountKey& key, const char* accountName);
