// Starting to host (see host_start.h).
#include "net/host_start.h"

#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "core/text_utils.h"
#include "core/translations.h"
#include "net/connection_table.h"
#include "net/master_reports.h"
#include "net/net_sockets.h"
#include "net/net_services.h"
#include "net/net_state.h"

namespace {
constexpr uint32_t AllBuiltInCars = 0xfffff;
}

void SetCarsAndHostFlags(uint32_t allowedCars, uint32_t hostFlags) {
    gNet->settings.allowedCars = allowedCars;
    gNet->hostOptionFlags = hostFlags;
    gNet->settings.guestAllowedCars = 0xFFFFFFFFu;
}

uint32_t AllowedCarsInForce() { return gNet->settings.allowedCars; }
uint32_t HostFlagsInForce() { return gNet->hostOptionFlags; }

int ClampedPacketRate(int rate, int connToMaster) {
    if (rate <= 2) return 3;
    const int most = connToMaster != 0 ? 6 : 12;
    return rate > most ? most : rate;
}

void ClampPacketRate() { gConfig.packsPerSec = ClampedPacketRate(gConfig.packsPerSec, gConfig.connToMaster); }

const char* CheckHostSettings(bool modifiedHost) {
    if (modifiedHost && !gConfig.gamePass[0]) return GetEnglishText(59);
    if (!gConfig.gameName[0]) return "Host name must not be empty";
    if (!(uint32_t(gConfig.mpRules) & AllBuiltInCars)) return "At least one car model must be allowed";
    const bool dedicated = gMainLoop.dedicatedMode != DedicatedNone || gConfig.dedicatedHost;
    if (gConfig.carsPerGuest == 0 && (dedicated || gConfig.carsPerHost == 0)) return "Host or guest drivers must be allowed";
    if (gConfig.maxConns > MaxConnections) gConfig.maxConns = MaxConnections;
    if (gConfig.adminSlots > gConfig.maxConns - 2) gConfig.adminSlots = gConfig.maxConns - 2 < 0 ? 0 : gConfig.maxConns - 2;
    if (gConfig.carsInRace > 32) gConfig.carsInRace = 32;
    return nullptr;
}

bool OpenHostNetwork() {
    NetState& n = *gNet;
    CopyFixedText(n.gameAddress, gConfig.gameIp, sizeof n.gameAddress);
    CopyFixedText(n.gamePort, gConfig.gamePort, sizeof n.gamePort);
    if (!InitNetwork(true)) return false;
    if (gMainLoop.dedicatedMode == DedicatedNone && gConfig.dedicatedHost) gMainLoop.dedicatedMode = DedicatedWindow;
    SetMultiplayerMode(true);
    // A listed or hidden host registers in the background; the upkeep reports it once accepted and tries again
    // later when the master server cannot be reached.
    if (gConfig.connToMaster != 0 && !StartHostRegistration())
        ShowMessageLine(MessageKind::Line, "Could not create master thread");
    ShowMessageLine(MessageKind::Line, "Host started on port %s", n.gamePort);
    return true;
}

void ApplyCommandLineRaceSettings() {
    SessionSettings& s = gNet->settings;
    if (gHostOptions.qualifyingMinutes >= 0) s.qualifyingMinutes = uint8_t(gHostOptions.qualifyingMinutes);
    if (gHostOptions.raceLength >= 0) s.raceLengthCode = uint8_t(gHostOptions.raceLength);
    if (gHostOptions.wind >= 0) s.wind = uint8_t(gHostOptions.wind);
}

void FinishHostStart(bool hostDrives) {
    SetCarsAndHostFlags(uint32_t(gConfig.mpRules), uint32_t(gConfig.mpFlags));
    if (gNetServices.setRaceOptionFlags) gNetServices.setRaceOptionFlags(0);  // a host reports far false starts
    ClampPacketRate();
    CreateLocalRace(hostDrives, false);
    ApplyCommandLineRaceSettings();
    gNet->settings.packetsPerSecond = uint8_t(gConfig.packsPerSec);
    gNet->frameDelay = FrameDelayTicks;
}

bool StartHosting(bool modifiedHost, bool hostDrives) {
    if (const char* refusal = CheckHostSettings(modifiedHost)) {
        ShowMessageLine(MessageKind::MessageBox, "%s", refusal);
        return false;
    }
    if (!OpenHostNetwork()) return false;
    FinishHostStart(hostDrives);
    return true;
}
