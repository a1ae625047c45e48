/*
 * Turns a snapshot of the multiplayer state into a small key=value text file and writes or removes
 * it. The file name and the text are derived separately from the same HostStatusInfo, and an empty
 * name stops both writing and removing. Nothing is remembered between calls.
 */
#include "core/host_status.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/car_tables.h"
#include "platform/system/files.h"

namespace {

constexpr char StatusVersionLine[] = "qzt=0.6E\n";
const char* const UseMasterWords[] = {"no", "yes", "hidden"};

void AddLine(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Text beyond 159 characters is cut, but the newline is added afterwards, so a long name still
// ends its line.
void AddLine(std::string& out, const char* format, ...) {
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    out += line;
    out += '\n';
}

// One to seven digits and nothing else; the numeric range is not checked.
bool IsPortText(const char* text) {
    size_t n = std::strlen(text);
    return n > 0 && n <= 7 && std::strspn(text, "0123456789") == n;
}

}  // namespace

std::string HostStatusFileName(const HostStatusInfo& info) {
    if (!info.isHost) return "guest.txt";
    // The port text comes from cfg.txt or the command line and becomes part of a file name.
    if (!IsPortText(info.portText)) return "";
    return std::string("host") + info.portText + ".txt";
}

// Each state ends the text early: offline has two lines, a guest three, and only a host goes on to
// the full list.
std::string FormatHostStatus(const HostStatusInfo& info) {
    std::string out = StatusVersionLine;
    if (!info.online) {
        out += "status=offline\n";
        return out;
    }
    AddLine(out, "status=%s", info.inGame ? "ingame" : "online");
    if (!info.isHost) {
        AddLine(out, "joined=%s", info.joinedHost);
        return out;
    }
    AddLine(out, "guests=%d", info.guests);
    AddLine(out, "maxguests=%d", info.maxGuests);
    AddLine(out, "host=%s", info.hostName);
    out += "pass=\n";
    // The clamp keeps the index inside the three words: -1 reads as "no", 7 as "hidden".
    AddLine(out, "usemaster=%s", UseMasterWords[std::clamp(info.useMaster, 0, 2)]);
    AddLine(out, "trackcfg=%s", info.trackCode);
    char cars[CarModelCount + 1] = {};
    // Bit i becomes character i, lowest bit first, so a mask of 5 begins "101". The extra zeroed
    // element ends the string.
    for (int i = 0; i < CarModelCount; ++i) cars[i] = (info.allowedCars >> i & 1) ? '1' : '0';
    AddLine(out, "cars=%s", cars);
    AddLine(out, "qual=%d", info.qualifyingMinutes);
    // Up to 100 the byte is a lap count, 101 to 190 go in tens of laps (101 is 110, 190 is 1000),
    // and above that it is hours (191 is 1).
    int length = info.raceLength;
    if (length > 190) {
        AddLine(out, "hours=%d", length - 190);
    } else {
        AddLine(out, "laps=%d", length <= 100 ? std::max(length, 0) : length * 10 - 900);
    }
    int connections = std::clamp(info.connectionCount, 0, MaxStatusConnections);
    for (int i = 0; i < connections; ++i) {
        // A null name still gets its line, so the number of conn lines matches the clamped count.
        AddLine(out, "conn=%s", info.connectionNames[i] ? info.connectionNames[i] : "");
    }
    return out;
}

bool WriteHostStatusFile(const HostStatusInfo& info) {
    if (info.replayPlaying) return false;
    std::string name = HostStatusFileName(info);
    if (name.empty()) return false;
    std::string text = FormatHostStatus(info);
    return platform::AtomicWriteFile(name, text.data(), text.size());
}

// The name is worked out again from info, so isHost and portText must still be what they were at
// writing, or a different file is addressed.
bool RemoveHostStatusFile(const HostStatusInfo& info) {
    if (info.replayPlaying) return false;
    std::string name = HostStatusFileName(info);
    return !name.empty() && platform::DeletePath(name);
}
