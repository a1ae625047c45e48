// The host's handicap table: for each built-in car model an added mass and an intake restriction, received
// from the host (28 pairs of bytes by car index) and cleared when a multiplayer session ends.
#pragma once

#include <cstdint>

// The pair of the car model with this three-letter code, limited to what a setup can hold (200 kg, 50 %);
// false, with both 0, for an unknown code, a pair of zeros or no network state.
bool FindHostHandicap(const char* carCode, uint8_t& addedMass, uint8_t& intakeRestriction);
