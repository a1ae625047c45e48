// The local driver's controls of one 10 ms game step: the polled controls (keys, mouse or a controller with its
// axes) become the car's control words. Values: steering 1..65535 with 32768 centred (left below), pedals
// 0..65535. stepsLeft counts this step and the rest due in the frame: controller values move 1/stepsLeft of the
// way to the new input, so a frame of three steps moves a third, a half and all of the way.
#pragma once

#include <cstdint>

class Car;
struct GameSession;

constexpr int ControlStepMs = 10;

// Writes the local car's control words for this step; nothing without a local car.
void RunLocalControls(GameSession& session, int stepsLeft);

// The readers take the previous value of their word and return the new one.
uint16_t ReadSteering(GameSession& session, int stepsLeft, uint16_t previous);
uint16_t ReadThrottle(GameSession& session, int stepsLeft, uint16_t previous);
uint16_t ReadBrake(GameSession& session, int stepsLeft, uint16_t previous);
uint16_t ReadClutch(GameSession& session, int stepsLeft, uint16_t previous);
uint16_t ReadHandbrake(GameSession& session, int stepsLeft, uint16_t previous);
uint16_t ReadGearButtons(const GameSession& session);
// 0 ahead, 4/5 left, 6/7 right; 0 unless the viewed car is the local car.
uint16_t ReadHeadDirection(const GameSession& session);
int HeadDirectionCode(float yaw);  // rad, positive left

// x^3 a + x (1 - a): the steering and look curves.
float CubicBlend(float x, float a);
// An axis value (0..1 past a dead zone) averaged into the previous word over the frame's remaining steps.
uint16_t AverageWord(float level, uint16_t previous, int stepsLeft);
