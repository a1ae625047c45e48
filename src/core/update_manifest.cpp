// The signed update manifest.
#include "core/update_manifest.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// The newline is part of the head, so comparing it checks the complete first line.
constexpr const char* ManifestHead = "korvane update\n";
constexpr const char* SignaturePrefix = "signature ";

// Demands exactly two digits per byte, so a 32-byte digest needs 64, with no separators allowed.
// On failure out may be partly written and must not be used.
bool FromHex(const std::string& hex, uint8_t* out, size_t size) {
    size_t written = 0;
    return hex.size() == size * 2 &&
           sodium_hex2bin(out, size, hex.data(), hex.size(), nullptr, &written, nullptr) == 0 && written == size;
}

std::string ToHex(const uint8_t* data, size_t size) {
    // sodium_bin2hex also writes a terminating zero: 32 bytes need 65 characters, and pop_back
    // leaves the 64 digits.
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, size);
    out.pop_back();
    return out;
}

}  // namespace

bool IsUpdateFileName(const std::string& name) {
    if (name.empty() || name.size() > UpdateNameLimit || name.front() == '/') return false;
    size_t start = 0;
    // The <= lets a trailing slash be seen: for "a/" the second round starts at 2, the size, finds
    // an empty part and refuses the name.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        // Taken as unsigned so that bytes from 128 up do not turn negative and count as control
        // characters.
        for (unsigned char c : part)
            if (c < 32 || c == 127 || c == '\\' || c == ':') return false;
        start = end + 1;
    }
    return true;
}

bool NewUpdateKeys(std::string& publicHex, std::string& secretHex) {
    if (sodium_init() < 0) return false;
    uint8_t pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    publicHex = ToHex(pk, sizeof pk);
    secretHex = ToHex(sk, sizeof sk);
    // Clears only the local copy; secretHex still holds the key for the caller.
    sodium_memzero(sk, sizeof sk);
    return true;
}

// Does not check the name; SignUpdateManifest refuses a bad one.
UpdateManifestFile DescribeUpdateFile(const std::string& name, const uint8_t* data, size_t size) {
    UpdateManifestFile f;
    f.name = name;
    f.size = size;
    crypto_hash_sha256(f.sha256, data, size);
    return f;
}

bool SignUpdateManifest(const std::vector<UpdateManifestFile>& files, const std::string& secretHex, std::string& out,
                        std::string& error) {
    if (sodium_init() < 0) return error = "the crypto library did not start", false;
    uint8_t sk[crypto_sign_SECRETKEYBYTES];
    if (!FromHex(secretHex, sk, sizeof sk)) return error = "the secret key is not 128 hexadecimal digits", false;
    std::string body = ManifestHead;
    for (const UpdateManifestFile& f : files) {
        if (!IsUpdateFileName(f.name)) {
            // The decoded key is wiped on this early way out as well as after signing.
            sodium_memzero(sk, sizeof sk);
            return error = "a file name leaves the program folder or is too long: " + f.name, false;
        }
        body += "file " + std::to_string(f.size) + " " + ToHex(f.sha256, sizeof f.sha256) + " " + f.name + "\n";
    }
    uint8_t signature[crypto_sign_BYTES];
    // Signs the body up to and including its last newline, the same bytes ReadUpdateManifest cuts
    // out again.
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const uint8_t*>(body.data()), body.size(), sk);
    sodium_memzero(sk, sizeof sk);
    out = body + SignaturePrefix + ToHex(signature, sizeof signature) + "\n";
    return true;
}

bool ReadUpdateManifest(const std::string& text, const std::string& publicHex, std::vector<UpdateManifestFile>& out,
                        std::string& error) {
    // Emptied first, so a caller that ignores the result finds no files after a failure.
    out.clear();
    if (sodium_init() < 0) return error = "the crypto library did not start", false;
    uint8_t pk[crypto_sign_PUBLICKEYBYTES];
    if (!FromHex(publicHex, pk, sizeof pk)) return error = "no update key is set", false;
    // The leading newline makes the prefix match only at the start of a line, and the search from
    // the end takes the last such line.
    const size_t at = text.rfind(std::string("\n") + SignaturePrefix);
    if (text.compare(0, std::strlen(ManifestHead), ManifestHead) != 0 || at == std::string::npos)
        return error = "the update list is not signed", false;
    // Keeps the newline before the signature line. With no files, at is 14 and the body is just
    // the 15 bytes of the head.
    const std::string body = text.substr(0, at + 1);
    std::string hex = text.substr(at + 1 + std::strlen(SignaturePrefix));
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    uint8_t signature[crypto_sign_BYTES];
    if (!FromHex(hex, signature, sizeof signature) ||
        crypto_sign_verify_detached(signature, reinterpret_cast<const uint8_t*>(body.data()), body.size(), pk) != 0)
        return error = "the signature of the update does not match its key", false;
    // The entries are parsed only once the signature has matched. The head check ensures that the
    // body is at least as long as the head, so substr cannot throw.
    std::istringstream lines(body.substr(std::strlen(ManifestHead)));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind, digest, name;
        uint64_t size = 0;
        UpdateManifestFile f;
        // An empty line fails here too, as it has no words to read. One bad line rejects the whole
        // list, including entries already read.
        if (!(words >> kind >> size >> digest >> name) || kind != "file" || size > UpdateFileLimit ||
            !FromHex(digest, f.sha256, sizeof f.sha256))
            return out.clear(), error = "the update list is damaged", false;
        // A valid signature does not excuse a bad name: the rule applied when signing is applied
        // again here.
        if (!IsUpdateFileName(name))
            return out.clear(), error = "a file of the update would leave the program folder: " + name, false;
        f.size = size;
        f.name = name;
        out.push_back(f);
    }
    return true;
}
