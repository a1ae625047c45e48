// What a driver is told of how to drive, named with the controls as they are bound now: the pedals and the
// steering, the gears, and the starter of an engine that has stopped (the race view's hint lines).
#pragma once

constexpr int DriveHintSize = 160;

// `open` and `close` go round each control's name (colour escapes, or nothing). carIndex: the car the gears are
// for, -1 the selected car.
void DescribePedalsAndSteering(char* out, int size, const char* open = "", const char* close = "");
void DescribeGears(char* out, int size, int carIndex, const char* open = "", const char* close = "");
void DescribeStarter(char* out, int size, const char* open = "", const char* close = "");
