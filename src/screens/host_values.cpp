// The values a game runs with: the allowed cars and host flags in force, and the packet rate the settings allow.
#include "core/config_keys.h"
#include "net/net_state.h"
#include "screens/host_settings.h"

void ClampPacketRate() { gConfig.packsPerSec = ClampedPacketRate(gConfig.packsPerSec, gConfig.connToMaster); }

void SetCarsAndHostFlags(uint32_t allowedCars, uint32_t hostFlags) {
    gNet->settings.allowedCars = allowedCars;
    gNet->hostOptionFlags = hostFlags;
    gNet->settings.guestAllowedCars = 0xFFFFFFFFu;
}
