// The small multiplayer data files under data/misc (bans, saved passwords, users): reading one whole with its
// header checked, little-endian fields, and keeping a damaged file aside so a later save cannot destroy it.
#pragma once

#include <cstdint>
#include <vector>

enum class SmallFileRead : int { Missing, OtherHeader, Ok };

// The body after the 8-byte header of a file whose ID is id and whose version is at most maxVersion.
SmallFileRead ReadSmallFile(const char* path, const char* id, int maxVersion, std::vector<uint8_t>& body);
// Header, then the body, written to a temporary file and renamed over the target; a new file gets mode.
// A failure is shown as "Could not create file :" with the path; false then.
bool WriteSmallFile(const char* path, const char* id, int version, const std::vector<uint8_t>& body, unsigned mode);
// "File is corrupted :" with the path, and the file copied to <path>.bad so that nothing of it is lost.
void ReportDamagedFile(const char* path);

uint32_t GetLE32(const uint8_t* p);
uint64_t GetLE64(const uint8_t* p);
void PutLE32(std::vector<uint8_t>& out, uint32_t v);
void PutLE64(std::vector<uint8_t>& out, uint64_t v);
void PutField(std::vector<uint8_t>& out, const char* text, int size);  // zero-filled, always ends with a zero
