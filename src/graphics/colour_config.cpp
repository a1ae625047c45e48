// Colour configurations: the record kept in car definitions and the colour files of data/colours.
#include "graphics/colour_config.h"

#include "core/binary_stream.h"

namespace {
constexpr uint8_t ChannelMin = 10, ChannelMax = 160;
}

void ColourConfig::Read(BinaryStream& stream) {
    stream.ReadFixedString(name, sizeof name);
    for (uint8_t* colour : colours) {
        stream.ReadBytes(colour, 4);
        // A stored 5 becomes 10 and a stored 200 becomes 160.
        for (int c = 0; c < 3; ++c) {
            if (colour[c] < ChannelMin) colour[c] = ChannelMin;
            if (colour[c] > ChannelMax) colour[c] = ChannelMax;
        }
    }
}

void ColourConfig::Write(BinaryStream& stream) const {
    stream.WriteFixedString(name, sizeof name);
    // Nothing is clamped here, so a value outside the range is written as it is and changes at the
    // next read.
    for (const uint8_t* colour : colours) stream.WriteBytes(colour, 4);
}

bool LoadColourConfig(ColourConfig& config, const char* path) {
    BinaryStream s;
    int version = 0;
    // Open answers non-zero on failure, the reverse of Create below.
    if (s.Open(path, ColourFileId, version, ColourFileVersion)) return false;
    // Read alters its target before Ok can report a short file, hence the local copy.
    ColourConfig read;
    read.Read(s);
    if (!s.Ok()) return false;
    config = read;
    return true;
}

bool SaveColourConfig(const ColourConfig& config, const char* path) {
    BinaryStream s;
    if (!s.Create(nullptr, path, ColourFileId, ColourFileVersion)) return false;
    config.Write(s);
    // A failure reported by Close also reaches the caller.
    return s.Close();
}
