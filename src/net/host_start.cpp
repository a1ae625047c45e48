// Starting to host (see host_start.h).
#include "net/host_start.h"

#include "core/car_tables.h"
#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "net/connection_table.h"
#include "net/net_services.h"
#include "net/net_state.h"

namespace {
constexpr int HostMaxCars = 32;  // cars in one race
}

void SetCarsAndHostFlags(uint32_t allowedCars, uint32_t hostFlags) {
    gNet->settings.allowedCars = allowedCars;
    gNet->hostOptionFlags = hostFlags;
    gNet->settings.guestAllowedCars = 0xFFFFFFFFu;
}

uint32_t AllowedCarsInForce() { return gNet->settings.allowedCars; }
uint32_t HostFlagsInForce() { return gNet->hostOptionFlags; }

// The low limit is tested first, so zero and negative settings also give 3. For example, a rate of
// 10 becomes 6 with connToMaster 1 and stays 10 with connToMaster 0.
int ClampedPacketRate(int rate, int connToMaster) {
    if (rate <= 2) return 3;
    const int most = connToMaster != 0 ? 6 : 12;
    return rate > most ? most : rate;
}

void ClampPacketRate() { gConfig.packsPerSec = ClampedPacketRate(gConfig.packsPerSec, gConfig.connToMaster); }

// The first check that fails decides the text, and the limits further down are reached only after
// every check has passed, so a refused start leaves the settings untouched.
const char* CheckHostSettings(bool modifiedHost) {
    Config& c = gConfig;
    if (modifiedHost && !c.gamePass[0]) return GetText(TX_3h_modreqpw);
    if (!c.gameName[0]) return GetText(TX_3a_gnnoemty);
    if (!(uint32_t(c.mpRules) & AllCarsMask)) return GetText(TX_3a_onecarrq);
    const bool dedicated = gMainLoop.dedicatedMode != DedicatedNone || c.dedicatedHost;
    if (c.carsPerGuest == 0 && (dedicated || c.carsPerHost == 0)) return GetText(TX_3a_hstgstrq);
    if (c.maxConns > MaxConnections) c.maxConns = MaxConnections;
    // This uses maxConns after its own cap and keeps two connections outside the admin slots: with
    // maxConns 10, 12 slots become 8; with maxConns 1 the result is 0, not -1.
    if (c.adminSlots > c.maxConns - 2) c.adminSlots = c.maxConns - 2 < 0 ? 0 : c.maxConns - 2;
    if (c.carsInRace > HostMaxCars) c.carsInRace = HostMaxCars;
    return nullptr;
}

void ApplyCommandLineRaceSettings() {
    SessionSettings& s = gNet->settings;
    // A negative option counts as not given and leaves the session's value alone, while 0 is a
    // real value and is applied.
    if (gHostOptions.qualifyingMinutes >= 0) s.qualifyingMinutes = uint8_t(gHostOptions.qualifyingMinutes);
    if (gHostOptions.raceLength >= 0) s.raceLengthCode = uint8_t(gHostOptions.raceLength);
    if (gHostOptions.wind >= 0) s.wind = uint8_t(gHostOptions.wind);
}

void FinishHostStart(bool hostDrives, bool withLogin) {
    SetCarsAndHostFlags(uint32_t(gConfig.mpRules), uint32_t(gConfig.mpFlags));
    if (gNetServices.setRaceOptionFlags) gNetServices.setRaceOptionFlags(0);  // a host reports far false starts
    ClampPacketRate();
    CreateLocalRace(hostDrives, withLogin);
    ApplyCommandLineRaceSettings();
    // The rate was clamped to 3..12 above, so the cast to a byte loses nothing.
    gNet->settings.packetsPerSecond = uint8_t(gConfig.packsPerSec);
    gNet->frameDelay = FrameDelayTicks;
}
