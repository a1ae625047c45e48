// The graphics engine on the GL backend for pixel tests: a device of a given size made through the engine's own
// life cycle (software rasteriser under the SDL offscreen driver), its back buffer read, pictures saved as PNG in
// the build folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Makes the engine's device; false (with the reason in error) when there is no OpenGL 3.3 context. Screen units
// cover the whole target, as after start-up.
bool StartGlEngine(int width, int height, std::string* error);
void StopGlEngine();
// The back buffer, 0xAARRGGBB, rows from the top; empty when it cannot be read.
std::vector<uint32_t> ReadGlBackBuffer();
struct WorldView;
// Begins a frame cleared to `clear` (and its depth) with the projection and view transform of a world view, fog off
// and the texture stages reset, as the game frame leaves them for its 3D pass; false when the frame cannot begin.
bool BeginWorldViewFrame(const WorldView& view, uint32_t clear);
// Saves a picture under the current (build) folder.
void SaveArgbPng(const std::string& name, const std::vector<uint32_t>& argb, int width, int height);
