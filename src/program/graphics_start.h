// What start-up and the frame loop ask of the graphics engine: the display adapter in use, the pixel packing
// after a back-buffer format change, and the logging and capping of the graphics capabilities. Without the
// graphics services there is no adapter and every capability counts as missing.
#pragma once

#include "graphics/graphics_subsystem.h"

const AdapterRecord* GetCurrentAdapter();  // null without graphics
// The name of the back-buffer format ("A888", "X888", "565", "X555" or "unknown"); clears the change mark.
const char* SetPixelFormatRoutines();
// Logs the capabilities and lowers the settings the device cannot serve; returns the compressed-texture flag.
bool LogGraphicsCaps();
