// The driver page's preview: a driver figure of the human system standing in the menu camera's view, in one of
// its standing poses, wearing the driver's helmet.
#pragma once

#include <cstdint>

// Chooses the figure and its pose: an index past the figure table becomes 0; a standing pose is picked with the
// 16-bit generator x = 5 x + 1 (the model's rest pose when it has none). Returns the index used.
int SetupPreviewFigure(int model);
// The helmet skin the preview shows ("DEFAULT" or none for the helmet's own).
void SetPreviewHelmet(const char* name);
// Draws the figure over the frame begun, placed by the interface area's shape on the screen; nothing without a
// device or a human system.
void DrawDriverPreview();
bool DriverPreviewReady();  // a device and a figure to draw
void FreeDriverPreview();

// The pose a figure of `moveCount` moves shows: the generator steps until a move whose flag says standing, at
// most one full period; -1 when none stands. The generator state is updated.
int ChooseStandingMove(const int32_t* moveValues, int moveCount, uint16_t& generator);
