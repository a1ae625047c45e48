// korvane-master: the master server program, and its commands that keep the accounts.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/checksums.h"
#include "core/update_manifest.h"
#include "master/master_server.h"
#include "master/master_store.h"
#include "master/master_wire.h"

namespace {

// Compared with std::string::size(), so it counts bytes, not letters.
constexpr size_t MinPasswordLength = 8;

void Usage() {
    std::fprintf(stderr,
                 "usage: korvane-master [--port N] [--bind ADDRESS] [--db FILE] [--idle-timeout SECONDS]\n"
                 "                      [--max-connections N] [--max-per-address N]\n"
                 "       korvane-master add-user NAME [--db FILE]   (password from the terminal or stdin)\n"
                 "       korvane-master ban NAME [HOURS] [--db FILE] (no hours: for ever; 0 lifts the ban)\n"
                 "       korvane-master kick HOST USER [--db FILE]   (orders to a registered host, sent within a second)\n"
                 "       korvane-master tell HOST TARGET TEXT [--db FILE] (TARGET: a user id, 0 everybody, -1 a command)\n"
                 "       korvane-master flags HOST WORD [--db FILE]\n"
                 "       korvane-master versions HOST WORD... [--db FILE] (at most 16)\n"
                 "       korvane-master update-key KEYFILE         (the public key goes to stdout)\n"
                 "       korvane-master publish-update KEYFILE FOLDER FILE... --for HEAD [--db FILE]\n");
}

// Takes the whole text or nothing: an empty text, trailing characters as in "12x", a number too
// big for long or one outside low..high gives false and leaves out untouched. Both limits are
// allowed values themselves.
bool ParseNumber(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an error left from
    // earlier would make a good number look bad.
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (!text[0] || *end || errno || value < low || value > high)
        return false;
    out = value;
    return true;
}

// One line without its line end; from a terminal without echo.
bool ReadPassword(const char* prompt, std::string& out) {
    // With stdin from a pipe or file there is no prompt and no terminal mode to change, so a
    // script can feed the password as a line.
    bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "%s", prompt);
        // The saved settings are put back after the read whether or not a line came; without that
        // the shell would go on without echo once the program ends.
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~ECHO;
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    char line[256];
    bool got = std::fgets(line, sizeof line, stdin) != nullptr;
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The Enter that ended the line was not echoed, so the cursor still stands behind the
        // prompt.
        std::fprintf(stderr, "\n");
    }
    if (!got)
        return false;
    // Cuts at the first CR or LF, so a line from a file with CRLF ends gives the same password as
    // a typed one. A last line without a line end is left as it is.
    line[std::strcspn(line, "\r\n")] = 0;
    out = line;
    std::memset(line, 0, sizeof line);
    return true;
}

// The name, the password, its repetition and its length are checked before the store is opened, so
// refused input does not touch the database. The key is derived from name and password together,
// and the store is given that key, not the password.
int AddUser(const char* name, const std::string& databasePath) {
    if (!master::IsValidAccountName(name)) {
        std::fprintf(stderr, "korvane-master: a user name has 3 to 23 printable characters\n");
        return 1;
    }
    std::string password, again;
    if (!ReadPassword("Password: ", password)) {
        std::fprintf(stderr, "korvane-master: no password given\n");
        return 1;
    }
    // The second entry is asked for only at a terminal, where the typing cannot be seen; piped
    // input needs one line.
    if (isatty(STDIN_FILENO) && (!ReadPassword("Again: ", again) || again != password)) {
        std::fprintf(stderr, "korvane-master: the passwords differ\n");
        return 1;
    }
    if (password.size() < MinPasswordLength) {
        std::fprintf(stderr, "korvane-master: a password has at least %zu characters\n", MinPasswordLength);
        return 1;
    }
    master::Store store;
    std::string error;
    AccountKey key;
    // The chain stops at the first step that fails. DeriveAccountKey is not given the error text,
    // so an error still empty after a failure is reported as "hashing failed".
    bool ok = store.Open(databasePath.c_str(), error) && DeriveAccountKey(name, password.c_str(), key) &&
              store.AddAccount(name, key, error);
    std::fill(password.begin(), password.end(), '\0');
    if (!ok) {
        std::fprintf(stderr, "korvane-master: could not add %s: %s\n", name, error.empty() ? "hashing failed" : error.c_str());
        return 1;
    }
    // Read back to learn the id the account was given, because the tell command names its target
    // by that id.
    master::Account account;
    store.FindAccount(name, account);
    std::fprintf(stderr, "korvane-master: added %s (id %u)\n", name, account.id);
    return 0;
}

int Ban(const char* name, const char* hours, const std::string& databasePath) {
    // -1 stands for no hours given. The lower limit of 0 keeps a typed -1 from meaning the same,
    // and the upper limit is 100 years of 365 days, or 876000 hours.
    long h = -1;
    if (hours && !ParseNumber(hours, 0, 24L * 365 * 100, h)) {
        Usage();
        return 1;
    }
    // The stored form is -1 for ever, 0 for no ban, otherwise the Unix time in seconds when the
    // ban ends: 24 hours give now + 86400. MasterCore::CheckLogin reads the same three cases, so
    // both places must change together.
    int64_t until = h < 0 ? -1 : h == 0 ? 0 : static_cast<int64_t>(std::time(nullptr)) + h * 3600;
    master::Store store;
    std::string error;
    if (!store.Open(databasePath.c_str(), error)) {
        std::fprintf(stderr, "korvane-master: %s\n", error.c_str());
        return 1;
    }
    if (!store.SetBan(name, until)) {
        std::fprintf(stderr, "korvane-master: no user %s\n", name);
        return 1;
    }
    std::fprintf(stderr, "korvane-master: %s %s\n", name, until == 0 ? "may come back" : "banned");
    return 0;
}

// Builds an order's message from the command's words; false (with a line on stderr) when they do not make one.
bool BuildOrder(const std::string& command, const std::vector<std::string>& words, master::Store& store,
                std::vector<uint8_t>& message) {
    // words[0] is the host's name, which AddOrder uses itself, so the counts below include it:
    // "kick HOST USER" arrives as two words.
    long value = 0;
    if (command == "kick" && words.size() == 2) {
        master::Account account;
        if (!store.FindAccount(words[1].c_str(), account)) {
            std::fprintf(stderr, "korvane-master: no user %s\n", words[1].c_str());
            return false;
        }
        // The message carries only the account's id, so the name has to be looked up here; this is
        // why the store must be open before an order is built.
        message.assign(4, 0);
        master::Put32(message.data(), account.id);
        return true;
    }
    if (command == "tell" && words.size() == 3 && ParseNumber(words[1].c_str(), -1, 0x7FFFFFFF, value)) {
        // Four bytes for the target and 64 for the text. At most 63 bytes of text are copied into
        // the zeroed message, so its last byte stays zero and the text has an end. A target of -1
        // is stored as 0xFFFFFFFF.
        message.assign(68, 0);
        master::Put32(message.data(), static_cast<uint32_t>(static_cast<int32_t>(value)));
        std::memcpy(message.data() + 4, words[2].data(), std::min<size_t>(words[2].size(), 63));
        return true;
    }
    if (command == "flags" && words.size() == 2 && ParseNumber(words[1].c_str(), 0, 0x7FFFFFFF, value)) {
        // The tag with its closing zero fills bytes 0 to 3; the word goes into bytes 4 to 7.
        message = {'M', 'G', 'S', 0, 0, 0, 0, 0};
        master::Put32(message.data() + 4, static_cast<uint32_t>(value));
        return true;
    }
    // Two to seventeen words are the host and one to sixteen versions. The message is the
    // four-byte tag and sixteen 16-bit places, 4 + 16 * 2 = 36 bytes, and places not given stay
    // zero.
    if (command == "versions" && words.size() >= 2 && words.size() <= 17) {
        message.assign(36, 0);
        std::memcpy(message.data(), "HAV", 3);
        for (size_t i = 1; i < words.size(); ++i) {
            if (!ParseNumber(words[i].c_str(), 0, 65535, value))
                return false;
            // i starts at 1 behind the host name, so the first version lands at byte 4 and the
            // sixteenth at 4 + 2 * 15 = 34, the last two bytes of the message.
            master::Put16(message.data() + 4 + 2 * (i - 1), static_cast<uint16_t>(value));
        }
        return true;
    }
    return false;
}

// Nothing is sent from here: the order is only stored, and the running server fetches it in
// MasterCore::SendOrders. That is also where the host's name is looked up, so an exit code of 0
// does not tell whether such a host is registered.
int AddOrder(const std::string& command, const std::vector<std::string>& words, const std::string& databasePath) {
    master::Store store;
    std::string error;
    if (!store.Open(databasePath.c_str(), error)) {
        std::fprintf(stderr, "korvane-master: %s\n", error.c_str());
        return 1;
    }
    std::vector<uint8_t> message;
    if (!BuildOrder(command, words, store, message)) {
        Usage();
        return 1;
    }
    if (!store.AddOrder(words[0].c_str(), message.data(), message.size())) {
        std::fprintf(stderr, "korvane-master: the order could not be stored\n");
        return 1;
    }
    return 0;
}

// Reads in pieces and stops as soon as the total passes UpdateFileLimit, so a huge file is not
// drawn into memory whole. After a false return, out may hold a part of the file.
bool ReadWhole(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out.clear();
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        out.append(buffer, n);
        if (out.size() > UpdateFileLimit) {
            std::fclose(f);
            return false;
        }
    }
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart and has
    // to be asked before fclose.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// A new key pair: the secret key into a new file that only its owner may read, the public key (the game's
// "Update Key " setting) to stdout.
int UpdateKey(const std::string& keyFile) {
    std::string publicHex, secretHex;
    if (!NewUpdateKeys(publicHex, secretHex)) {
        std::fprintf(stderr, "korvane-master: the crypto library did not start\n");
        return 1;
    }
    // O_EXCL makes the call fail when the file exists, so an earlier secret key is not
    // overwritten. The mode is given at creation, which leaves no moment with wider rights.
    const int fd = open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    const std::string line = secretHex + "\n";
    const bool ok = fd >= 0 && write(fd, line.data(), line.size()) == ssize_t(line.size());
    if (fd >= 0)
        close(fd);
    std::fill(secretHex.begin(), secretHex.end(), '0');
    if (!ok) {
        std::fprintf(stderr, "korvane-master: could not create %s (it must not exist yet)\n", keyFile.c_str());
        return 1;
    }
    // Printed only once the secret key is fully written, so a failed run does not hand out a
    // public key without its partner.
    std::printf("%s\n", publicHex.c_str());
    return 0;
}

// Copies at most size - 1 bytes and writes no closing zero itself: the field must be zeroed
// before, and size must not be 0. In a field of 40 a text of 50 bytes is cut to 39.
void PutText(uint8_t* field, size_t size, const std::string& text) {
    std::memcpy(field, text.data(), std::min(size - 1, text.size()));
}

// Signs the files of FOLDER into FOLDER/update.ksm and offers them (the list first) to programs of the version
// head: the download server then serves FOLDER as the update's root.
int PublishUpdate(const std::vector<std::string>& words, uint32_t versionHead, const std::string& databasePath) {
    // The words are the key file, the folder and at least one file. All files are read and
    // checked, and the list is signed and written, before the store is opened, so an error up to
    // there leaves the stored offer as it was.
    if (words.size() < 3) {
        Usage();
        return 1;
    }
    std::string secretHex;
    if (!ReadWhole(words[0], secretHex)) {
        std::fprintf(stderr, "korvane-master: cannot read the key file %s\n", words[0].c_str());
        return 1;
    }
    // UpdateKey ends the key file with a newline, which is not part of the hex text.
    while (!secretHex.empty() && (secretHex.back() == '\n' || secretHex.back() == '\r'))
        secretHex.pop_back();
    const std::string folder = words[1];
    std::vector<UpdateManifestFile> files;
    // Starts with one zeroed record: place 0 is kept for the signed list, whose size and checksum
    // are known only after the files have been described.
    std::vector<std::array<uint8_t, 136>> records(1);
    for (size_t i = 2; i < words.size(); ++i) {
        const std::string& name = words[i];
        std::string bytes;
        // The list's own name is refused as well, because the list written below would overwrite
        // that file after it had been described.
        if (!IsUpdateFileName(name) || name == UpdateManifestName) {
            std::fprintf(stderr, "korvane-master: %s is no file name inside the program folder\n", name.c_str());
            return 1;
        }
        if (!ReadWhole(folder + "/" + name, bytes) || bytes.size() < 4) {
            std::fprintf(stderr, "korvane-master: cannot read %s/%s (or it is shorter than 4 bytes)\n",
                         folder.c_str(), name.c_str());
            return 1;
        }
        const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
        files.push_back(DescribeUpdateFile(name, data, bytes.size()));
        // Record layout: tag at 0, two text fields at 20 and 80, size at 128, CRC at 132. The
        // zeroed array gives PutText its closing zeros. Byte 9 stays zero here;
        // MasterCore::StartList puts the number of records there when it offers them.
        std::array<uint8_t, 136> r{};
        std::memcpy(r.data(), "AUI", 4);
        r[11] = 1;  // the restarter installs it
        PutText(r.data() + 20, 60, name);
        PutText(r.data() + 80, 40, name);
        master::Put32(r.data() + 128, static_cast<uint32_t>(bytes.size()));
        master::Put32(r.data() + 132, ComputeCrc(data, bytes.size()));
        records.push_back(r);
    }
    // The list's place is counted too, so 25 records are 24 files.
    if (records.size() > 25) {
        std::fprintf(stderr, "korvane-master: an update has at most 24 files\n");
        return 1;
    }
    std::string manifest, error;
    if (!SignUpdateManifest(files, secretHex, manifest, error)) {
        std::fprintf(stderr, "korvane-master: %s\n", error.c_str());
        return 1;
    }
    std::fill(secretHex.begin(), secretHex.end(), '0');
    const std::string manifestPath = folder + "/" + UpdateManifestName;
    FILE* f = std::fopen(manifestPath.c_str(), "wb");
    // The order of the tests matters: the file is closed only after a full write, and the result
    // of fclose counts because buffered bytes may fail to reach the disk only then.
    if (!f || std::fwrite(manifest.data(), 1, manifest.size(), f) != manifest.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "korvane-master: cannot write %s\n", manifestPath.c_str());
        return 1;
    }
    // The list comes first: the game checks every other file against it.
    std::array<uint8_t, 136>& list = records[0];
    std::memcpy(list.data(), "AUI", 4);
    PutText(list.data() + 20, 60, "signed list of the update");
    PutText(list.data() + 80, 40, UpdateManifestName);
    master::Put32(list.data() + 128, static_cast<uint32_t>(manifest.size()));
    master::Put32(list.data() + 132, ComputeCrc(manifest.data(), manifest.size()));
    master::Store store;
    if (!store.Open(databasePath.c_str(), error)) {
        std::fprintf(stderr, "korvane-master: %s\n", error.c_str());
        return 1;
    }
    // A new publication replaces what this version head was offered before instead of adding to
    // it; other heads keep their files.
    store.ClearUpdateFiles(versionHead);
    for (const auto& r : records)
        if (!store.AddUpdateFile(versionHead, r.data())) {
            std::fprintf(stderr, "korvane-master: the update could not be stored\n");
            return 1;
        }
    std::fprintf(stderr, "korvane-master: offered %zu files and their signed list for version head 0x%08X\n",
                 files.size(), versionHead);
    return 0;
}

}  // namespace

// Options and words may be mixed in any order: the first word without a leading "--" is the
// command and later ones are its arguments. An option whose value is missing or out of range
// matches no branch and ends at the usage text. Without a command the server runs.
int main(int argc, char** argv) {
    master::ServerOptions options;
    std::string command;
    std::vector<std::string> arguments;
    uint32_t versionHead = 0;
    bool haveVersion = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        long value = 0;
        bool hasValue = i + 1 < argc;
        if (option == "--port" && hasValue && ParseNumber(argv[i + 1], 0, 65535, value)) {
            options.port = static_cast<uint16_t>(value);
            ++i;
        } else if (option == "--bind" && hasValue) {
            options.bindAddress = argv[++i];
        } else if (option == "--db" && hasValue) {
            options.databasePath = argv[++i];
        } else if (option == "--idle-timeout" && hasValue && ParseNumber(argv[i + 1], 1, 86400, value)) {
            // Widened before the multiplication; 90 seconds become 90000 ms.
            options.core.idleTimeoutMs = static_cast<uint64_t>(value) * 1000;
            ++i;
        } else if (option == "--max-connections" && hasValue && ParseNumber(argv[i + 1], 1, 1000000, value)) {
            options.maxConnections = static_cast<int>(value);
            ++i;
        } else if (option == "--max-per-address" && hasValue && ParseNumber(argv[i + 1], 1, 1000000, value)) {
            options.core.maxPerAddress = static_cast<int>(value);
            ++i;
        } else if (option == "--for" && hasValue) {
            char* end = nullptr;
            // Base 0 takes hexadecimal with 0x as well as decimal, so 0x10 and 16 name the same
            // head. Trailing characters leave haveVersion false, and publish-update then ends at
            // the usage text.
            versionHead = static_cast<uint32_t>(std::strtoul(argv[++i], &end, 0));
            haveVersion = *end == 0;
        } else if (option == "--help" || option == "-h") {
            Usage();
            return 0;
        } else if (option.rfind("--", 0) != 0 && command.empty()) {
            // rfind from position 0 can match only at the very start, so this tests for a leading
            // "--". A single dash passes, which lets tell take -1 as its target.
            command = option;
        } else if (option.rfind("--", 0) != 0) {
            arguments.push_back(option);
        } else {
            Usage();
            return 1;
        }
    }
    if (command.empty())
        return master::RunServer(options);
    if (command == "add-user" && arguments.size() == 1)
        return AddUser(arguments[0].c_str(), options.databasePath);
    if (command == "ban" && (arguments.size() == 1 || arguments.size() == 2))
        return Ban(arguments[0].c_str(), arguments.size() == 2 ? arguments[1].c_str() : nullptr, options.databasePath);
    if (command == "update-key" && arguments.size() == 1)
        return UpdateKey(arguments[0]);
    if (command == "publish-update" && haveVersion)
        return PublishUpdate(arguments, versionHead, options.databasePath);
    // AddOrder reads words[0] as the host without a test of its own, so an empty list must not
    // reach it.
    if ((command == "kick" || command == "tell" || command == "flags" || command == "versions") && !arguments.empty())
        return AddOrder(command, arguments, options.databasePath);
    Usage();
    return 1;
}
