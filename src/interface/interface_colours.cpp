// interface_cfg.txt: reading, writing and the derived values.
#include "interface/interface_colours.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/config_file.h"
#include "platform/system/files.h"

// Keeps the interface colours as named lines of text and derives the packed alphas and map colours
// from them. Reading starts from the defaults, scans the file a character at a time and, at a
// space, checks whether a name from Keys has just gone by, then parses the numbers after it.
// Writing walks the same table, so both directions share one set of names. Reading and resetting
// both end in ApplyColourEdit, which rebuilds the derived values.
InterfaceColours gColours;
PaletteColours gPalette;

namespace {

// Each row sets one of the two member pointers and leaves the other null; a non-null opacity marks
// a single float, otherwise the row is a colour triple.
struct ColourKey {
    const char* text;
    float InterfaceColours::*opacity;
    InterfaceColour InterfaceColours::*colour;
};

// The trailing space in each name is needed: names are looked up only after a space has been
// pushed, and it also separates name and value on writing.
constexpr ColourKey Keys[InterfaceConfigKeyCount] = {
    {"Big Opacity ", &InterfaceColours::bigOpacity, nullptr},
    {"Big Col ", nullptr, &InterfaceColours::bigCol},
    {"Button Opacity ", &InterfaceColours::buttonOpacity, nullptr},
    {"Button Col ", nullptr, &InterfaceColours::buttonCol},
    {"Title Grey ", nullptr, &InterfaceColours::titleGrey},
    {"Big Text ", nullptr, &InterfaceColours::bigText},
    {"Text Unselected ", nullptr, &InterfaceColours::textUnselected},
    {"Text Selected ", nullptr, &InterfaceColours::textSelected},
    {"Text Unavailable ", nullptr, &InterfaceColours::textUnavailable},
    {"Text String ", nullptr, &InterfaceColours::textString},
    {"Button Green ", nullptr, &InterfaceColours::buttonGreen},
    {"Button Red ", nullptr, &InterfaceColours::buttonRed},
    {"Button Alt ", nullptr, &InterfaceColours::buttonAlt},
    {"Small Map Light ", nullptr, &InterfaceColours::smallMapLight},
    {"Small Map Dark ", nullptr, &InterfaceColours::smallMapDark},
    {"Car Lap Ahead ", nullptr, &InterfaceColours::carLapAhead},
    {"Car Ahead ", nullptr, &InterfaceColours::carAhead},
    {"AI Ahead ", nullptr, &InterfaceColours::aiAhead},
    {"Own Car ", nullptr, &InterfaceColours::ownCar},
    {"AI Behind ", nullptr, &InterfaceColours::aiBehind},
    {"Car Behind ", nullptr, &InterfaceColours::carBehind},
    {"Car Lap Behind ", nullptr, &InterfaceColours::carLapBehind},
};

// Index of "Small Map Light " in Keys. The rows from here to the end must all be colours in
// mapPacked order: 22 - 13 fills its 9 entries.
constexpr int FirstMapKey = 13;

int MatchKey(const KeyWindow& window) {
    for (int k = 0; k < InterfaceConfigKeyCount; ++k)
        if (window.EndsWith(Keys[k].text)) return k;
    return -1;
}

uint8_t ClampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

void ResetInterfaceColours() {
    gColours = InterfaceColours{};
    gPalette = PaletteColours{};
    ApplyColourEdit();
}

uint32_t PackColour(const InterfaceColour& c) {
    return 0xFF000000u | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
}

void ApplyColourEdit() {
    InterfaceColours& c = gColours;
    // An opacity of 0.40 becomes 102, stored as 0x66000000.
    c.buttonAlpha = static_cast<uint32_t>(std::lround(std::clamp(c.buttonOpacity, 0.0f, 1.0f) * 255)) << 24;
    c.bigAlpha = static_cast<uint32_t>(std::lround(std::clamp(c.bigOpacity, 0.0f, 1.0f) * 255)) << 24;
    for (int k = FirstMapKey; k < InterfaceConfigKeyCount; ++k) c.mapPacked[k - FirstMapKey] = PackColour(c.*Keys[k].colour);
}

void ReadInterfaceConfig(const char* path) {
    gColours = InterfaceColours{};
    FILE* file = platform::OpenForRead(path);
    if (file) {
        KeyWindow window;
        for (int ch; (ch = std::fgetc(file)) != EOF;) {
            window.Push(static_cast<char>(ch));
            if (ch != ' ') continue;
            const int k = MatchKey(window);
            if (k < 0) continue;
            // Starts the window afresh so that characters of this name cannot take part in a later
            // match.
            window = KeyWindow{};
            if (Keys[k].opacity) {
                float v = 0;
                // %f also accepts "nan" and "inf", and a NaN would pass through the clamp; a
                // rejected value leaves the default.
                if (std::fscanf(file, "%f", &v) == 1 && std::isfinite(v))
                    gColours.*Keys[k].opacity = std::clamp(v, 0.0f, 1.0f);
            } else {
                // Nothing is stored unless all three numbers parse, so a short triple keeps the
                // default colour.
                int r = 0, g = 0, b = 0;
                // Values beyond a byte are clamped rather than wrapped.
                if (std::fscanf(file, "%d%d%d", &r, &g, &b) == 3)
                    gColours.*Keys[k].colour = InterfaceColour{ClampByte(r), ClampByte(g), ClampByte(b), 0};
            }
        }
        std::fclose(file);
    }
    // Runs without a file too, since the defaults need their packed values.
    ApplyColourEdit();
}

bool WriteInterfaceConfig(const char* path) {
    std::string out;
    char line[96];
    for (const ColourKey& key : Keys) {
        if (key.opacity) {
            std::snprintf(line, sizeof line, "%s%.2f\n", key.text, static_cast<double>(gColours.*key.opacity));
        } else {
            const InterfaceColour& c = gColours.*key.colour;
            std::snprintf(line, sizeof line, "%s%d %d %d\n", key.text, c.red, c.green, c.blue);
        }
        out += line;
    }
    return platform::AtomicWriteFile(path, out.data(), out.size());
}
