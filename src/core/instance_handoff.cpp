/*
 * Decides what becomes of a start argument and answers the requests that other instances send. On
 * the starting side, HandOverToRunningInstance either decodes a join address in place or checks a
 * file, copies it into the data folder and notifies the running instance. On the running side,
 * PollOpenRequests leads to OnOpenRequest, which leaves an accepted replay in gOpenRequest. That
 * same global is filled directly when no instance is running.
 */
#include "core/instance_handoff.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/binary_stream.h"
#include "core/command_line.h"
#include "platform/system/files.h"
#include "platform/system/message_box.h"
#include "platform/window/platform_window.h"

// Row order must follow OpenKind. The label is both shown in messages and compared with an
// argument's last three letters, so it must be three capitals.
const OpenFileKind OpenFileKinds[OpenFileKindCount + 1] = {
    {"", "", ""},
    {"SPR", "spr", "QZTSPR"},
    {"MPR", "mpr", "QZTMPR"},
    {"SET", "setups", "VQSETT"},
    {"LYT", "layout", "QZTLYT"},
};

OpenRequest gOpenRequest;
HandOffServices gHandOffServices;
HandOffState gHandOff;

namespace {

constexpr char Scheme[] = "QZT://";
// Must not exceed ShortestFile, because CheckFile compares this many bytes of a buffer of that
// size.
constexpr int FileIdLength = 6;
constexpr int ShortestFile = 8;

HandOffResult Fail(const char* text) {
    platform::ShowErrorBox(text);
    return HandOffFailed;
}

// The format must hold exactly one %s, which receives the label of the kind.
HandOffResult FailWithLabel(const char* format, int kind) {
    char text[128];
    std::snprintf(text, sizeof text, format, OpenFileKinds[kind].label);
    return Fail(text);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Step 3: the file must be there, long enough, and of the kind its name says.
HandOffResult CheckFile(const std::string& path, int kind) {
    FILE* f = platform::OpenForRead(path);
    if (!f) return FailWithLabel("Could not open %s file", kind);
    char head[ShortestFile];
    size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (got < sizeof head) return FailWithLabel("%s file is too short", kind);
    if (std::memcmp(head, OpenFileKinds[kind].fileId, FileIdLength) != 0) {
        return FailWithLabel("%s file of unknown format", kind);
    }
    return HandOffContinue;
}

// Step 8: puts the file into its data folder unless the same file is there already.
// HandOffContinue when the target now holds the file.
HandOffResult CopyIntoDataFolder(const std::string& source, const std::string& target, int kind) {
    // A replay that is already in place must still be opened, so it continues, while an identical
    // setup or layout has nothing left to do.
    bool replay = kind == OpenSpr || kind == OpenMpr;
    if (FileExists(target.c_str())) {
        // 0 means the comparison failed and 1 that the files are equal; other results count as
        // different and lead to the question.
        int same = CompareFiles(source.c_str(), target.c_str());
        if (same == 0) return Fail("Error checking files");
        if (same == 1) {
            if (replay) return HandOffContinue;
            platform::ShowInformationBox("No need to save", "The same file already exists");
            return HandOffDone;
        }
        if (!platform::AskYesNo("A different file with the same name already exists", "Overwrite the existing file?")) {
            return HandOffDone;
        }
    }
    platform::CreateFolder(platform::ResolvePath(std::string("data/") + OpenFileKinds[kind].folder));
    if (!CopyDataFile(source.c_str(), target.c_str())) return Fail("Error copying file");
    return HandOffContinue;
}

// Expects a file name of 5 to 67 characters, as checked by the caller. Dropping the last four
// turns "race.spr" into "race" and leaves at most 63 characters, so the zeroed 64-byte field keeps
// its terminator.
HandOffResult HandOverReplay(const char* runningInstance, const std::string& fileName, int kind) {
    ResetOpenRequest();
    std::memcpy(gOpenRequest.name, fileName.data(), fileName.size() - 4);
    if (!runningInstance) {
        gOpenRequest.kind = kind;  // this instance opens it; the command line is not parsed
        return HandOffOpenHere;
    }
    char name[platform::HandOffNameSize] = {};
    // Copies the whole field, zeros included, so HandOffNameSize must not be larger than
    // OpenRequestNameSize.
    std::memcpy(name, gOpenRequest.name, sizeof name);
    ResetOpenRequest();  // the running instance opens it, not this one
    int reply = 0;
    // A failed send is treated as reply 0, which matches no case and ends in the general error
    // below.
    if (!platform::SendHandOffRequest(runningInstance, kind, name, gHandOff.replyTimeoutMs, reply)) reply = 0;
    switch (reply) {
        case 1: return HandOffDone;  // the running instance comes to the front itself
        case 2:
        case 3: return Fail("Korvane is not in the entry screen");
        case 4: return Fail("Atom error");
    }
    return Fail("Could not process message");
}

int ListenerCallback(void*, int kind, const char name[platform::HandOffNameSize]) { return OnOpenRequest(kind, name); }

}  // namespace

// Also zeroes the name; the code that fills it copies no terminator and relies on this.
void ResetOpenRequest() { gOpenRequest = OpenRequest{}; }

// Leaves gOpenRequest alone, so a replay waiting to be opened is kept.
void ResetHandOff() {
    gHandOff.listener.Close();
    gHandOff.replyTimeoutMs = platform::HandOffReplyTimeoutMs;
    gHandOffServices = HandOffServices{};
}

bool DecodeJoinAddress(char* text) {
    size_t schemeLength = std::strlen(Scheme);
    if (strncasecmp(text, Scheme, schemeLength) != 0) return false;
    // "QZT:" followed by a run of slashes keeps the last slash of the run.
    const char* in = text + 4;
    while (in[0] == '/' && in[1] == '/') ++in;
    char* out = text;
    while (*in) {
        if (*in != '%') {
            *out++ = *in++;
            continue;
        }
        int high = HexValue(in[1]);
        // If the first digit is bad it may be the terminator, so the character after it must not
        // be read.
        int low = high < 0 ? -1 : HexValue(in[2]);
        if (low < 0) return false;
        *out++ = static_cast<char>(high * 16 + low);
        in += 3;
    }
    *out = 0;
    return true;
}

// Scans backwards and skips everything but letters, so a closing quote after "race.spr" does not
// matter. The letters are stored right to left, in reading order; the dot is not checked.
int OpenKindOfArgument(const char* argument) {
    char letters[3];
    int count = 0;
    for (size_t i = std::strlen(argument); i > 0 && count < 3; --i) {
        // isalpha and toupper are undefined for negative values, which a plain char can hold for
        // non-ASCII bytes.
        unsigned char c = static_cast<unsigned char>(argument[i - 1]);
        if (std::isalpha(c)) letters[2 - count++] = static_cast<char>(std::toupper(c));
    }
    if (count < 3) return OpenNone;
    for (int kind = 1; kind <= OpenFileKindCount; ++kind) {
        if (std::memcmp(letters, OpenFileKinds[kind].label, 3) == 0) return kind;
    }
    return OpenNone;
}

// The order matters: the scheme is tested before the file kinds, since an address could end in the
// same letters as a file, and nothing is copied until the content and the name have passed their
// checks.
HandOffResult HandOverToRunningInstance(const char* runningInstance, char* argument) {
    if (!argument || !argument[0]) return HandOffContinue;
    std::string path;
    for (const char* p = argument; *p; ++p) {
        if (*p != '"') path += *p;
    }
    // Options begin with '/', and so does an absolute path: only an existing file is taken as one.
    if (argument[0] == '/' && !platform::IsRegularFile(path)) return HandOffContinue;
    if (strncasecmp(argument, Scheme, std::strlen(Scheme)) == 0) {
        if (!DecodeJoinAddress(argument)) return Fail("Korvane was unable to interpret the request");
        gCommandLine.urlFlag = true;  // only join, pass and player are accepted from an address
        return HandOffContinue;
    }
    int kind = OpenKindOfArgument(argument);
    if (kind == OpenNone) return HandOffContinue;
    if (std::strlen(argument) > MaxArgumentPath) return FailWithLabel("%s file name is too long", kind);
    if (HandOffResult r = CheckFile(path, kind); r != HandOffContinue) return r;

    // Either separator ends the folder: a backslash must not reach the data folder as part of a name.
    std::string fileName(platform::BaseName(path));
    if (fileName.size() > MaxOpenFileName) return FailWithLabel("%s file name is too long", kind);
    // At least five characters, so that something is left of the name once the four of the
    // extension are dropped.
    if (!platform::IsSafeName(fileName) || fileName.size() < 5) return FailWithLabel("Could not open %s file", kind);
    std::string folder = platform::ResolvePath(std::string("data/") + OpenFileKinds[kind].folder);
    std::string target = platform::JoinPath(folder, fileName);
    if (HandOffResult r = CopyIntoDataFolder(path, target, kind); r != HandOffContinue) return r;

    // The copy is the whole job for these kinds. The running instance is only notified, with an
    // empty name, so that it can refresh its list of setups; its reply does not change the
    // outcome.
    if (kind == OpenSet || kind == OpenLyt) {
        if (runningInstance) {
            char none[platform::HandOffNameSize] = {};
            int ignored;
            platform::SendHandOffRequest(runningInstance, kind, none, gHandOff.replyTimeoutMs, ignored);
        }
        platform::ShowInformationBox("Copied file", target.c_str());
        return HandOffDone;
    }
    return HandOverReplay(runningInstance, fileName, kind);
}

// A setup notice is handled before the readiness test, so the list is refreshed whatever screen is
// showing. A layout notice falls through to 0.
int OnOpenRequest(int kind, const char name[OpenRequestNameSize]) {
    if (kind == OpenSet) {
        if (gHandOffServices.refreshSetupList) gHandOffServices.refreshSetupList();
        return 0;
    }
    if (kind != OpenSpr && kind != OpenMpr) return 0;
    // An unset hook counts as not ready, so replays are refused until the screens have installed
    // it.
    if (!gHandOffServices.canAcceptOpenRequest || !gHandOffServices.canAcceptOpenRequest()) return 3;
    // The name comes from another process: it must end inside the field and be a plain file name.
    size_t length = strnlen(name, OpenRequestNameSize);
    // A length equal to the field size means that no terminator was found. Accepted names
    // therefore have at most 63 characters, and the copy below leaves a zero at the end.
    if (length == OpenRequestNameSize || !platform::IsSafeName(std::string_view(name, length), OpenRequestNameSize)) {
        return 4;
    }
    ResetOpenRequest();
    std::memcpy(gOpenRequest.name, name, length);
    gOpenRequest.kind = kind;
    platform::RaiseMainWindow();
    return 1;
}

bool StartOpenRequestListener() { return gHandOff.listener.Open(); }

// The hooks in gHandOffServices run inside this call, by way of OnOpenRequest, so they must be
// ready to be called from the message pump.
void PollOpenRequests() { gHandOff.listener.Poll(ListenerCallback, nullptr); }
