// The named interface colours and the two opacities, kept in interface_cfg.txt, and the values derived from
// them (the packed alphas and the packed colours of the track map).
#pragma once

#include <cstdint>

struct InterfaceColour {
    uint8_t red = 0, green = 0, blue = 0, spare = 0;
};

// For the whole run; ReadInterfaceConfig sets the defaults first.
struct InterfaceColours {
    float bigOpacity = 0.30f;
    InterfaceColour bigCol{5, 0, 0, 0};
    float buttonOpacity = 0.40f;
    InterfaceColour buttonCol{200, 200, 200, 0};
    InterfaceColour titleGrey{218, 255, 87, 0};
    InterfaceColour bigText{186, 200, 204, 0};
    InterfaceColour textUnselected{0, 0, 0, 0};
    InterfaceColour textSelected{255, 255, 255, 0};
    InterfaceColour textUnavailable{114, 114, 111, 0};
    InterfaceColour textString{48, 166, 236, 0};
    InterfaceColour buttonGreen{117, 179, 77, 0};
    InterfaceColour buttonRed{210, 98, 32, 0};
    InterfaceColour buttonAlt{180, 180, 30, 0};
    InterfaceColour smallMapLight{208, 208, 208, 0};
    InterfaceColour smallMapDark{48, 48, 48, 0};
    InterfaceColour carLapAhead{255, 255, 192, 0};
    InterfaceColour carAhead{224, 224, 32, 0};
    InterfaceColour aiAhead{32, 176, 240, 0};
    InterfaceColour ownCar{32, 224, 32, 0};
    InterfaceColour aiBehind{48, 48, 240, 0};
    InterfaceColour carBehind{255, 160, 0, 0};
    InterfaceColour carLapBehind{208, 96, 0, 0};
    // Derived by ApplyColourEdit.
    uint32_t buttonAlpha = 0;  // in the top byte
    uint32_t bigAlpha = 0;
    uint32_t mapPacked[9] = {};  // Small Map Light .. Car Lap Behind, opaque 0xFFRRGGBB
};
extern InterfaceColours gColours;
void ResetInterfaceColours();

// Fixed palette colours the framework uses.
struct PaletteColours {
    InterfaceColour black{0, 0, 0, 0}, white{255, 255, 255, 0}, grey{148, 148, 148, 0};
    InterfaceColour entryGreen{0, 255, 0, 0};
    InterfaceColour red{255, 0, 0, 0}, green{0, 255, 0, 0}, yellow{255, 255, 0, 0}, blue{0, 0, 255, 0};
    InterfaceColour magenta{255, 0, 255, 0}, cyan{0, 255, 255, 0}, defaultText{200, 200, 200, 0};
    InterfaceColour sliderRed{230, 110, 90, 0}, sliderGreen{100, 220, 60, 0}, sliderBlue{120, 150, 220, 0};
};
extern PaletteColours gPalette;

constexpr int InterfaceConfigKeyCount = 22;
constexpr const char* InterfaceConfigFile = "interface_cfg.txt";

void ApplyColourEdit();
void ReadInterfaceConfig(const char* path = InterfaceConfigFile);
bool WriteInterfaceConfig(const char* path = InterfaceConfigFile);
uint32_t PackColour(const InterfaceColour& c);  // opaque 0xFFRRGGBB
