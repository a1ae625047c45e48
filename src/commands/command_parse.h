// The small routines every command interpreter shares: the command word, the parameter splitters and the
// classifiers of relay and race-length words (the track-variant letter is with the car tables).
#pragma once

#include <cstddef>
#include <string>

constexpr int CommandWordSize = 16;  // 15 characters and the terminating zero

// Copies the characters after the first one (the "/") into word up to a blank, "=", the end or size-1
// characters. Unless it stopped at the end, the stopping character and the blanks after it are stepped over.
// Returns where the rest starts.
const char* ExtractCommandWord(int size, char* word, const char* line);

// First word as a decimal integer, the rest into field (zero-filled, size bytes). 0, or 41 when the rest is
// empty.
int ParseNumberAndText(const char* text, int& number, char* field, int size);
// First word a single character (upper-cased), the rest into a 16-byte field. 0, 47 when the word is not one
// character, 41 when the rest is empty.
int ParseCharAndText(const char* text, char& character, char* field);

int ClassifyRelayCommand(const char* word);       // m 1, find 2, w 3, ws 4, i 5, else 0
int ClassifyRaceLengthCommand(const char* word);  // qual 1, laps 2, hours 3, wind 4, else 0

// The line as it may be shown, logged or reported: a "/pass" line keeps its password to itself.
std::string MaskedCommandLine(const char* line);
