// The lap path's display lines learnt from the cars that drive it: which cars teach them ("Update Path "), how a
// car moves the three lines of the node it is at, and the save of the lines when the session restarts.
#pragma once

class Car;
class World;

// Rates at which a line follows the car per step, at a learning rate of 1.
constexpr float LearnInwardRate = 0.025f, LearnOutwardRate = 0.1f, LearnCentreRate = 0.05f;
constexpr float LearningRate = 1.0f;

// The slot's car teaches the lines: with "Update Path " set, not a replay and a world with a lap path, when the
// setting is 2 (every car) or 1 and the slot is a local human.
void SetPathRecording(int slot);
// One step of a teaching car at node of the lap path (nothing off the lap path or far outside the track): the
// left and right lines move towards the edges of the band the car's tyres load, the middle line towards its
// centre, and the intensities towards how hard the tyres of each side work. The node's points are then placed
// on the ground again.
void LearnRacingLine(Car& car, World& world, int node);
// A teaching car completed a lap: the lines are saved at the next restart.
void NoteLearntLap(const Car& car);
// The lines written when a lap added to them (and the world has a lap path); the mark is cleared either way.
void SaveLearntPathLines(World* world);
