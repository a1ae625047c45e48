// The scene subsystem's services as start-up and shut-down reach them, and the rebuild after a display change.
#pragma once

void InstallScene();
// The race's ways to its view, a part of InstallScene: the camera fields at a session's start, the frame's 3D
// drawing, the skid marks and smoke, and the view keys.
void InstallRaceView();
// After a device or display-mode change: the built-in textures, the loaded world's meshes and the sky are made
// again (as far as those parts exist), and the frame draws nothing more.
void ReloadGraphicsResources();
