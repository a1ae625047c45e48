#include "graphics/colour_config.h"

#include "core/binary_stream.h"

namespace {
constexpr uint8_t ChannelMin = 10, ChannelMax = 160;
}

void ColourConfig::Read(BinaryStream& stream) {
    stream.ReadFixedString(name, sizeof name);
    for (uint8_t* colour : colours) {
        stream.ReadBytes(colour, 4);
        for (int c = 0; c < 3; ++c) {
            if (colour[c] < ChannelMin) colour[c] = ChannelMin;
            if (colour[c] > ChannelMax) colour[c] = ChannelMax;
        }
    }
}

void ColourConfig::Write(BinaryStream& stream) const {
    stream.WriteFixedString(name, sizeof name);
    for (const uint8_t* colour : colours) stream.WriteBytes(colour, 4);
}
