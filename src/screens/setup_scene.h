// The setup screen's scene behind its controls: the loaded track's map and the turning display car.
#pragma once

#include <memory>

struct SetupScreen;

// Once a frame from the setup screen's update: chooses the car to show, builds it when it changed, turns it and
// draws it with the map.
void DrawSetupScene(SetupScreen* screen);
void FreeSetupScene();  // when the setup screen closes
void ReloadSetupScreenTextures();  // after a display reset: every player's skins load again
// The skins of the race's players for the view, at most one a frame and none while skins download: each slot's
// car skin, then its helmet skin. A skin that is not here is shown as the default.
void LoadMissingPlayerSkins();
void LoadPlayerSkinForView(const char* code, const char* name);

class Car;
struct CarLoadRequest;
// The display car now built (none while nothing is shown); tests.
const Car* SetupSceneCar();
// A display car read from the roster car's definition: it stands in no world, so the world and the car placement
// are left out while it is read. None when the definition cannot be opened or read.
std::unique_ptr<Car> ReadDisplayCar(int carIndex, const CarLoadRequest& request);
