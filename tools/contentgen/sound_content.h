// The demo sounds: the 23 built-in waves (interface sounds, tyre, scrape, wind and horn loops), a short music
// track with its playlist, the title screen's music, and the sound part (figures and recorded waves) of every
// roster engine. Everything is synthesised here from a fixed seed, so every run writes the same files.
#pragma once

#include <string>

// <outDir>/data/sound/<name>.wav
bool GenerateSoundWaves(const std::string& outDir);
// <outDir>/data/ogg/<track>.ogg through libvorbisenc and radio.rad naming it; and entry.ogg, the title's piece.
bool GenerateMusic(const std::string& outDir);
// Rewrites each data/engine/<CODE>_default.eng with the engine's sound figures and waves.
bool GenerateEngineSounds(const std::string& outDir);
