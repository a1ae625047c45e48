// Passwords the driver saved for the hosts he joins. data/misc/ssp.bin lists the host keys; the passwords
// themselves are kept in data/misc/ssp.key, readable by this user only, and ssp.bin carries zeros in their
// place. A password found in ssp.bin itself (an older file) is used, moved into the key file and cleared from
// ssp.bin at the next save. Both files are created with mode 0600; passwords never reach a message line.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr const char* SavedPasswordPath = "data/misc/ssp.bin";
inline constexpr const char* SavedPasswordStorePath = "data/misc/ssp.key";
constexpr int SavedPasswordRecordSize = 20;
constexpr int MaxSavedPasswords = 4096;

struct SavedPassword {
    uint32_t key = 0;
    char password[16] = {};
};

// The join password field (16 characters, zero-terminated), shared by the join screen and the join.
extern char gJoinPassword[16];

// The key of the host the driver is about to join: by name ("Address Name " 1) the CRC of the host name without
// colour codes in upper case, else of "<Server IP >:<Server Port >". 0 means no key.
uint32_t SavedPasswordKey();

const std::vector<SavedPassword>& SavedPasswords();
void LoadSavedPasswords();   // a damaged file is reported and gives no records
bool SaveSavedPasswords();
void FreeSavedPasswords();
void LoadSavedPassword();    // the join password field from the record of the current host, else empty
void StoreSavedPassword();   // the join password field for the current host; an empty one removes the record
const SavedPassword* FindSavedPassword(uint32_t key);
