// The signed list of an update's files: each file's size, SHA-256 and name (a relative path), signed with
// Ed25519. The master's publish command writes it, the game checks a fetched update against it, and the
// restarter checks again before it installs a single file. The public key is a setting; nothing that fails the
// check is installed.
//
// The file is text: a first line "korvane update", one line "file <size> <sha256 hex> <name>" per file, and a
// last line "signature <128 hex digits>" signing every byte before that line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* UpdateManifestName = "update.ksm";
constexpr size_t UpdateNameLimit = 39;   // a file name of the update, as the update records hold it
constexpr uint32_t UpdateFileLimit = 268435456;

struct UpdateManifestFile {
    uint64_t size = 0;
    uint8_t sha256[32] = {};
    std::string name;
};

// A name the update may write: relative, '/'-separated plain components (no "..", ".", empty parts, '\\', ':' or
// control characters), at most UpdateNameLimit characters.
bool IsUpdateFileName(const std::string& name);

// Keys as hexadecimal text: a public key of 64 digits, a secret key of 128.
bool NewUpdateKeys(std::string& publicHex, std::string& secretHex);
// The manifest text of the files, signed. False with the reason in error.
bool SignUpdateManifest(const std::vector<UpdateManifestFile>& files, const std::string& secretHex, std::string& out,
                        std::string& error);
// Checks the signature against the public key and reads the files. False with the reason in error.
bool ReadUpdateManifest(const std::string& text, const std::string& publicHex, std::vector<UpdateManifestFile>& out,
                        std::string& error);
// Size and SHA-256 of bytes.
UpdateManifestFile DescribeUpdateFile(const std::string& name, const uint8_t* data, size_t size);
