// Keyed hashes shared by the game and korvane-master: HMAC-SHA-256 cut to a 32-bit field, and the account key.
// An account's key is an Argon2id hash of its password, salted by the account name (lower-cased), so that the
// program and the master server derive the same 32 bytes without a salt on the wire; the server stores only this
// key. A login proves the key with LoginHash over a seed; the password itself never leaves the program.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int AccountKeyBytes = 32;
constexpr int AccountNameBytes = 24;  // zero-terminated on the wire, so at most 23 characters

struct AccountKey {
    uint8_t bytes[AccountKeyBytes] = {};
};

bool InitKeyedHash();  // false when the crypto library cannot start; every other call starts it itself
// The first 4 bytes of HMAC-SHA-256 (key, message), little-endian.
uint32_t KeyedHash32(const void* key, size_t keyLength, const void* message, size_t messageLength);
// false only when the hashing itself fails (out of memory); the password may be empty.
bool DeriveAccountKey(const char* accountName, const char* password, AccountKey& out);
// The login hash of the first request and the login form: HMAC of the seed under the account key.
uint32_t LoginHash(const AccountKey& key, uint16_t seed);
bool SameLoginHash(uint32_t a, uint32_t b);  // compared in constant time
uint16_t NewLoginSeed();                    // from the system's random source; never 0

// One byte upper-cased by the Windows-1252 rule the skin server uses for names: a-z, 224-246 and 248-254 lose
// 32; 154, 156 and 158 lose 16; 255 becomes 159.
uint8_t UpperCaseLatin1(uint8_t c);
// The check value of a high-resolution skin request: HMAC-SHA-256 under the account key over the account name
// upper-cased (at most 23 bytes), its first 4 bytes read big-endian so that "%08X" shows them in order. Keyed by
// the account key rather than the password, so a server holding only account keys can check it and a value
// seen on the wire costs a guesser the key derivation for every password tried.
uint32_t SkinCheckValue(const AccountKey& key, const char* accountName);
