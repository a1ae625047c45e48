// Starting and releasing the controllers and head tracking for start-up, the frame loop and shut-down. They
// work through the input services; without those, the failure is logged as it would be for a missing device.
#pragma once

void StartControllers(bool graphics);
void RestartTrackIR();
void FreeControllers(bool graphics);
