/*
 * Computes two kinds of CRC and runs the TEA cipher on single 8-byte blocks. The CrcAdd functions
 * take a register and return the next one, so calls can be chained over mixed fields, while
 * ComputeCrc adds the start and end steps for a whole buffer. The only shared data is a constant
 * table.
 */
#include "core/checksums.h"

#include <cstring>

namespace {

constexpr uint32_t CrcPolynomial = 0x04C11DB7u;
constexpr uint32_t TeaDelta = 0x9E3779B9u;

// Entry i is the effect of a top byte i after eight shifts. For i = 1 the bit reaches the top
// after seven shifts and the eighth replaces it with the polynomial, so entry 1 is 0x04C11DB7.
struct CrcTable {
    uint32_t entry[256];
    constexpr CrcTable() : entry() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ CrcPolynomial : (r << 1);
            entry[i] = r;
        }
    }
};
// Built at compile time: the table has no lifetime and needs no reset.
constexpr CrcTable kCrcTable;

uint32_t LoadLE(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void StoreLE(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

// Empty because kCrcTable is a compile-time constant; checksums work without this call.
void BuildCrcTable() {}

// The mask wraps the index into the table: 256 reads entry 0.
uint32_t CrcTableEntry(int index) { return kCrcTable.entry[index & 255]; }

// The byte enters at the low end and selects a table entry only once later bytes have pushed it to
// the top. From register 0, adding 1, 2, 3 and 4 just gives 0x01020304, as entry 0 is 0.
uint32_t CrcAddByte(uint32_t reg, uint8_t byte) { return kCrcTable.entry[reg >> 24] ^ ((reg << 8) | byte); }

uint32_t CrcAddShort(uint32_t reg, uint16_t value) {
    reg = CrcAddByte(reg, uint8_t(value));
    return CrcAddByte(reg, uint8_t(value >> 8));
}

uint32_t CrcAddInt(uint32_t reg, uint32_t value) {
    for (int i = 0; i < 4; ++i) reg = CrcAddByte(reg, uint8_t(value >> (8 * i)));
    return reg;
}

uint32_t CrcAddBytes(uint32_t reg, const void* buffer, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    for (size_t i = 0; i < n; ++i) reg = CrcAddByte(reg, p[i]);
    return reg;
}

// The closing zero is not added, so "ab" and then "c" give the same register as "abc".
uint32_t CrcAddString(uint32_t reg, const char* text) {
    for (const char* p = text; *p; ++p) {
        // The character is a signed byte: 128 and above also set the upper 24 bits.
        uint32_t widened = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
        reg = kCrcTable.entry[reg >> 24] ^ ((reg << 8) | widened);
    }
    return reg;
}

uint32_t ComputeCrc(const void* buffer, size_t n) {
    if (n < 4) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    // The first four bytes fill the register directly, and the complement here pairs with the one
    // at the end. A buffer of exactly 01 02 03 04 therefore yields 0x01020304.
    uint32_t reg = ~(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
    for (size_t i = 4; i < n; ++i) reg = CrcAddByte(reg, p[i]);
    return ~reg;
}

// Works bit by bit because kCrcTable is for the other bit order; 0xEDB88320 is CrcPolynomial with
// its bits reversed. No bytes give 0, and "123456789" gives 0xCBF43926.
uint32_t Crc32OfBytes(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

uint32_t Crc32OfString(const char* text) { return Crc32OfBytes(text, std::strlen(text)); }

void TeaEncipher(const void* source, void* destination, const TeaKey& key) {
    const uint8_t* s = static_cast<const uint8_t*>(source);
    // Both words are loaded before anything is stored, which is what allows source and destination
    // to be the same block.
    uint32_t y = LoadLE(s), z = LoadLE(s + 4), sum = 0;
    for (int i = 0; i < 32; ++i) {
        sum += TeaDelta;
        y += ((z << 4) + key.k[0]) ^ (z + sum) ^ ((z >> 5) + key.k[1]);
        z += ((y << 4) + key.k[2]) ^ (y + sum) ^ ((y >> 5) + key.k[3]);
    }
    uint8_t* d = static_cast<uint8_t*>(destination);
    StoreLE(d, y);
    StoreLE(d + 4, z);
}

void TeaDecipher(const void* source, void* destination, const TeaKey& key) {
    const uint8_t* s = static_cast<const uint8_t*>(source);
    // Starts from the sum that enciphering ends with, 32 times the delta modulo 2^32, and undoes
    // each round backwards: z before y, and the sum last.
    uint32_t y = LoadLE(s), z = LoadLE(s + 4), sum = TeaDelta * 32u;
    for (int i = 0; i < 32; ++i) {
        z -= ((y << 4) + key.k[2]) ^ (y + sum) ^ ((y >> 5) + key.k[3]);
        y -= ((z << 4) + key.k[0]) ^ (z + sum) ^ ((z >> 5) + key.k[1]);
        sum -= TeaDelta;
    }
    uint8_t* d = static_cast<uint8_t*>(destination);
    StoreLE(d, y);
    StoreLE(d + 4, z);
}
