// Interface shapes: panels of nine parts, plain rectangles and the per-frame interface pass, drawn through
// the interface drawing sink. Screen units, y downwards; colours 0xAARRGGBB.
#pragma once

#include <cstdint>

struct InterfaceColour;

// The open interface batch: its texture state, -1 when none is open. For the whole run.
extern int gInterfaceBatchState;

void FlushInterfaceBatch();
// Makes the open batch one of the given texture state (flushing a batch of another state first).
void UseInterfaceBatch(int textureState);
uint32_t PackButtonColour(bool pressed, int red, int green, int blue, bool useAlpha);
// Modes 0 and 1 use the button alpha (the big alpha with big), 2 and 3 are opaque.
void DrawPanel(const InterfaceColour& colour, bool pressed, float x0, float y0, float x1, float y1, int mode,
               bool big);
// A panel whose left side fades from transparent at x0 - 0.1 to the full colour at x0 + 0.05 (the menu-line face),
// with corners on the right only; modes as mode 0 of DrawPanel.
void DrawFadedPanel(const InterfaceColour& colour, bool pressed, float x0, float y0, float x1, float y1, bool big);
void DrawBlendedRect(const InterfaceColour& colour, bool pressed, float x0, float y0, float x1, float y1, int mode,
                     bool big);
void DrawColouredRect(float x0, float y0, float x1, float y1, uint32_t colour);
// The per-frame pass: expires message lines, then draws the controls, the message lines and their texts.
void DrawInterface();
