// Checksums and the TEA block cipher.
// The MSB-first CRC register (polynomial 0x04C11DB7, no reflection) checks game data between machines and the
// data of several files; Crc32OfString is the standard reflected CRC-32. TEA blocks are two little-endian
// 32-bit words y (lower address) and z; the key always comes from the caller.
#pragma once

#include <cstddef>
#include <cstdint>

void BuildCrcTable();  // start-up; the table is also built on first use
uint32_t CrcTableEntry(int index);

uint32_t CrcAddByte(uint32_t reg, uint8_t byte);
uint32_t CrcAddShort(uint32_t reg, uint16_t value);  // low byte first
uint32_t CrcAddInt(uint32_t reg, uint32_t value);    // lowest byte first
uint32_t CrcAddBytes(uint32_t reg, const void* buffer, size_t n);
uint32_t CrcAddString(uint32_t reg, const char* text);  // characters sign-extended, as signed chars
// The complete checksum of a buffer; 0 for fewer than 4 bytes (nothing is read then).
uint32_t ComputeCrc(const void* buffer, size_t n);
uint32_t Crc32OfString(const char* text);
uint32_t Crc32OfBytes(const void* data, size_t n);

struct TeaKey {
    uint32_t k[4];
};
// Source and destination are 8-byte blocks and may be the same.
void TeaEncipher(const void* source, void* destination, const TeaKey& key);
void TeaDecipher(const void* source, void* destination, const TeaKey& key);
