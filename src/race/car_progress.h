// A car's place on the track path once per step and the timing points (finish line and splits) it crosses.
#pragma once

class Car;

// One node step forward or back per call; crossings of timing points go to the car's lap recording.
void UpdateCarProgress(Car& car);
// The race's side of lap recording, which the car's own recording calls.
class LapTimingHooks;
LapTimingHooks& RaceLapTimingHooks();
// The path node of timing point k (1 the finish, 2.. the splits); -1 when the path has none.
int TimingPointNode(int k);
