// The status files from the connection table, the session settings and the host's configuration.
#include "net/status_file.h"

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "net/race_settings.h"

namespace {

// These buffers outlive the call because the returned HostStatusInfo points into them. The next
// CurrentHostStatus call overwrites the texts of an earlier result.
char gStatusTrackCode[16];
// The extra byte leaves room for the terminator when a name fills its whole field.
char gStatusNames[MaxConnections][sizeof(Connection::name) + 1];
char gStatusHostName[sizeof(gConfig.gameName) + 1];

// Names come from guests and the configuration: one line each in the file, so no control characters.
const char* StatusLineText(char* out, const char* in, size_t size) {
    size_t i = 0;
    // Stops at the field's size as well as at a zero, so an unterminated field is not read past
    // its end. The unsigned cast keeps bytes from 128 up, which as negative chars would count as
    // below 32 and turn into spaces.
    for (; i < size && in[i]; ++i) out[i] = static_cast<unsigned char>(in[i]) < 32 || in[i] == 127 ? ' ' : in[i];
    out[i] = 0;
    return out;
}

void WriteStatusHook() { WriteHostStatusFile(CurrentHostStatus()); }
void RemoveStatusHook() { RemoveHostStatusFile(CurrentHostStatus()); }

}  // namespace

HostStatusInfo CurrentHostStatus() {
    HostStatusInfo info;
    const NetState& n = *gNet;
    info.replayPlaying = n.replayPlayback != 0;
    info.isHost = n.hostFlag != 0;
    info.online = n.multiplayerMode != 0 && !n.sessionEnded;
    info.inGame = gMainLoop.gameState == 2;
    info.portText = n.gamePort[0] ? n.gamePort : gConfig.gamePort;
    // At least 1, so the guest count below cannot become negative even while the table is empty.
    const int connections = n.connectionCount < 1 ? 1 : n.connectionCount > MaxConnections ? MaxConnections
                                                                                           : n.connectionCount;
    info.guests = connections - 1;
    // The host takes one of the allowed connections itself: a maxConns of 16 leaves 15 guests.
    info.maxGuests = gConfig.maxConns > 0 ? gConfig.maxConns - 1 : 0;
    info.hostName = StatusLineText(gStatusHostName, gConfig.gameName, sizeof gConfig.gameName);
    info.useMaster = gConfig.connToMaster;
    GetCurrentTrackCode(gStatusTrackCode, sizeof gStatusTrackCode);
    info.trackCode = gStatusTrackCode;
    info.allowedCars = uint32_t(gConfig.mpRules) & 0xFFFFF;
    info.qualifyingMinutes = n.settings.qualifyingMinutes;
    info.raceLength = n.settings.raceLengthCode;
    // The status may hold fewer names than the table, so the list is cut here while the guest
    // count above stays complete.
    info.connectionCount = connections < MaxStatusConnections ? connections : MaxStatusConnections;
    for (int i = 0; i < info.connectionCount; ++i)
        info.connectionNames[i] = StatusLineText(gStatusNames[i], n.connections[i].name, sizeof n.connections[i].name);
    info.joinedHost = info.connectionNames[0];
    return info;
}

void InstallHostStatusFile() {
    gNetServices.writeHostStatusFile = WriteStatusHook;
    gNetServices.removeHostStatusFile = RemoveStatusHook;
}
