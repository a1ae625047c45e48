// Saved host passwords (see saved_passwords.h).
#include "net/saved_passwords.h"

#include <cstdio>
#include <cstring>

#include "core/checksums.h"
#include "core/config_keys.h"
#include "net/small_files.h"

// Holds up to 15 characters and a terminator.
char gJoinPassword[16] = {};

namespace {

// The list in memory, shared by all functions here. Loading replaces it, and saving writes it out
// whole.
std::vector<SavedPassword> gSaved;

void CopyPassword(char (&to)[16], const char* from) {
    // Clearing first leaves zeros after a short password and a terminator after one cut at 15
    // characters.
    std::memset(to, 0, sizeof to);
    for (size_t i = 0; i + 1 < sizeof to && from[i]; ++i) to[i] = from[i];
}

// The key file: a count and (key, password) pairs, each password zero-filled.
void ReadStore() {
    // Only fills in passwords for keys already in gSaved, so the list file must be read first.
    // Keys found only in this file are ignored.
    std::vector<uint8_t> body;
    const SmallFileRead r = ReadSmallFile(SavedPasswordStorePath, "QZTSPK", 0, body);
    // A missing file is no error: the entries simply keep the passwords they have.
    if (r == SmallFileRead::Missing) return;
    const int32_t count = body.size() >= 4 ? int32_t(GetLE32(body.data())) : -1;
    // The count is limited before it is multiplied, and a body too short to hold one arrives here
    // as -1.
    if (r != SmallFileRead::Ok || count < 0 || count > MaxSavedPasswords ||
        body.size() < 4 + size_t(count) * SavedPasswordRecordSize) {
        ReportDamagedFile(SavedPasswordStorePath);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = body.data() + 4 + size_t(i) * SavedPasswordRecordSize;
        const uint32_t key = GetLE32(e);
        for (SavedPassword& s : gSaved) {
            if (s.key != key || s.password[0]) continue;  // a plain password of ssp.bin is newer
            std::memcpy(s.password, e + 4, 15);
            s.password[15] = 0;
        }
    }
}

}  // namespace

// Identifies a host by name or by address and port, depending on addressName. Names are reduced to
// upper case without ^ pairs, so "^1My Host" and "MY HOST" share a key. Callers treat a result of
// 0 as no key.
uint32_t SavedPasswordKey() {
    char text[64] = {};
    if (gConfig.addressName == 1) {
        int out = 0;
        const char* name = gConfig.serverName;
        for (int i = 0; i < int(sizeof gConfig.serverName) && name[i] && out + 1 < int(sizeof text); ++i) {
            // A ^ at the very end has no partner to skip and is kept as an ordinary character.
            if (name[i] == '^' && i + 1 < int(sizeof gConfig.serverName) && name[i + 1]) {
                ++i;  // a colour code or an escape
                continue;
            }
            char c = name[i];
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            text[out++] = c;
        }
        text[out] = 0;
    } else {
        std::snprintf(text, sizeof text, "%.15s:%.7s", gConfig.serverIp, gConfig.serverPort);
    }
    return CrcAddString(0, text);
}

const std::vector<SavedPassword>& SavedPasswords() { return gSaved; }

void LoadSavedPasswords() {
    // Clearing comes first, so a missing or damaged list file leaves no saved passwords.
    gSaved.clear();
    std::vector<uint8_t> body;
    if (ReadSmallFile(SavedPasswordPath, "QZTSSP", 0, body) != SmallFileRead::Ok) return;
    const int32_t count = body.size() >= 4 ? int32_t(GetLE32(body.data())) : -1;
    if (count < 0 || count > MaxSavedPasswords || body.size() < 4 + size_t(count) * SavedPasswordRecordSize) {
        ReportDamagedFile(SavedPasswordPath);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = body.data() + 4 + size_t(i) * SavedPasswordRecordSize;
        SavedPassword s;
        s.key = GetLE32(e);
        std::memcpy(s.password, e + 4, 15);
        gSaved.push_back(s);
    }
    // Runs once the keys are in place. A password found in the list file itself wins over the key
    // file, and the next save moves it there.
    ReadStore();
}

bool SaveSavedPasswords() {
    std::vector<uint8_t> list, store;
    PutLE32(list, uint32_t(gSaved.size()));
    PutLE32(store, uint32_t(gSaved.size()));
    for (const SavedPassword& s : gSaved) {
        PutLE32(list, s.key);
        // The list file gets an empty password field for each key; the real one goes into the key
        // file under the same key.
        PutField(list, "", 16);
        PutLE32(store, s.key);
        PutField(store, s.password, 16);
    }
    // The passwords first: ssp.bin never lists a key whose password is nowhere.
    const bool stored = WriteSmallFile(SavedPasswordStorePath, "QZTSPK", 0, store, 0600);
    // If the key file could not be written, the list file is left as it was and the result is
    // false.
    return stored && WriteSmallFile(SavedPasswordPath, "QZTSSP", 0, list, 0600);
}

void FreeSavedPasswords() { gSaved.clear(); }

// The pointer refers into gSaved, so it must not be kept across a load, store or free.
const SavedPassword* FindSavedPassword(uint32_t key) {
    for (const SavedPassword& s : gSaved)
        if (s.key == key) return &s;
    return nullptr;
}

void LoadSavedPassword() {
    // Cleared before the search, so a host without a saved entry doesn't inherit the previous
    // host's password.
    std::memset(gJoinPassword, 0, sizeof gJoinPassword);
    const uint32_t key = SavedPasswordKey();
    if (gSaved.empty() || key == 0) return;
    if (const SavedPassword* s = FindSavedPassword(key)) CopyPassword(gJoinPassword, s->password);
}

void StoreSavedPassword() {
    const uint32_t key = SavedPasswordKey();
    if (key == 0) return;
    // Guarantees a terminator before the buffer is read as text below.
    gJoinPassword[sizeof gJoinPassword - 1] = 0;
    for (size_t i = 0; i < gSaved.size(); ++i) {
        if (gSaved[i].key != key) continue;
        // An empty password for a known key means forget it. Erasing shifts the later entries, and
        // the return below ends the loop before the index is used again.
        if (gJoinPassword[0]) CopyPassword(gSaved[i].password, gJoinPassword);
        else gSaved.erase(gSaved.begin() + long(i));
        SaveSavedPasswords();
        return;
    }
    SavedPassword s;
    s.key = key;
    CopyPassword(s.password, gJoinPassword);
    gSaved.push_back(s);
    SaveSavedPasswords();
}
