// The people beside the track as the human system makes them: the crowd logic's view of the human models, the
// posed figures of crowd rows and standing figures, and their draw at the level of detail of their distance.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"

struct PersonChoice;

// Puts the hooks into the world's people services.
void InstallWorldPeople();

// The figure's matrix: the rotation by the heading (radians) about the vertical, scaled by the figure's size.
FloatMat3 PersonMatrix(float heading, float scale);
// The level of detail drawn at a view distance (m); -1 past the last level or without a figure.
int PersonLevel(const PersonChoice& choice, float distance);
