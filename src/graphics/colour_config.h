// A car's colour configuration: a name (the skin it goes with) and eight colours, the four body colours then the
// four wheel colours, each red, green, blue and a fourth byte. Kept in car definitions and colour files.
#pragma once

#include <cstdint>

class BinaryStream;

constexpr int ColourConfigNameSize = 16;
constexpr int ColourConfigColours = 8;
constexpr int ColourConfigBytes = ColourConfigNameSize + ColourConfigColours * 4;  // 48

struct ColourConfig {
    char name[ColourConfigNameSize] = {};
    uint8_t colours[ColourConfigColours][4] = {};

    // Reading keeps red, green and blue within 10..160; the fourth byte stays as read.
    void Read(BinaryStream& stream);
    void Write(BinaryStream& stream) const;
};

// Colour files ("QZTCFG" version 251): the record after the stream header. Load leaves the record as it was and
// answers false when the file is missing, has another ID, a later version or is cut short.
constexpr const char* ColourFileId = "QZTCFG";
constexpr int ColourFileVersion = 251;
bool LoadColourConfig(ColourConfig& config, const char* path);
bool SaveColourConfig(const ColourConfig& config, const char* path);  // false when the file cannot be made
