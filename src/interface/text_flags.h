// The interface-hidden flag that the H key toggles on many screens (1 hides the interface controls) and the
// show-texts flag (1 while interface texts are shown).
#pragma once

struct InterfaceTextFlags {
    int hidden = 0;
    int showTexts = 1;
};
extern InterfaceTextFlags gInterfaceTextFlags;
