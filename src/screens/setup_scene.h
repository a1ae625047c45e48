// The setup screen's scene behind its controls: the loaded track's map and the turning display car.
#pragma once

struct SetupScreen;

// Once a frame from the setup screen's update: chooses the car to show, builds it when it changed, turns it and
// draws it with the map.
void DrawSetupScene(SetupScreen* screen);
void FreeSetupScene();  // when the setup screen closes
void ReloadSetupScreenTextures();  // after a display reset

class Car;
// The display car now built (none while nothing is shown); tests.
const Car* SetupSceneCar();
