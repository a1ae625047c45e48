#include "net/host_handicaps.h"

#include <algorithm>

#include "core/car_tables.h"
#include "net/net_state.h"

namespace {
constexpr int MaxHandicapMass = 200;        // kg
constexpr int MaxHandicapRestriction = 50;  // percent
}  // namespace

bool FindHostHandicap(const char* carCode, uint8_t& addedMass, uint8_t& intakeRestriction) {
    addedMass = intakeRestriction = 0;
    if (!gNet || !carCode) return false;
    int index = CarIndexFromCode(carCode);
    if (index < 0 || 2 * index + 1 >= HandicapBytes) return false;
    // The table comes from a packet: values beyond a setup's room are cut, not trusted.
    addedMass = static_cast<uint8_t>(std::min<int>(gNet->handicaps[2 * index], MaxHandicapMass));
    intakeRestriction = static_cast<uint8_t>(std::min<int>(gNet->handicaps[2 * index + 1], MaxHandicapRestriction));
    return addedMass != 0 || intakeRestriction != 0;
}
