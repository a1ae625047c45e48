// An AI driver whose gear changes reach the car as shift requests, so a replay can see them.
#pragma once

#include <memory>

class AIDriver;
struct Race;

// The program's AI racing driver of the slot, wrapped: each gear change it makes straight in the gearbox is
// undone and held as the car's shift request until the gearbox has taken it, so every input of the car passes
// through its control words as a player's would and a recording of the race plays back in step.
std::unique_ptr<AIDriver> MakeShiftRequestDriver(Race& race, int slot);
