// The interface font: generated from DejaVu Sans Condensed into the program's font file format.
#pragma once

#include <string>

// Writes <outDir>/data/abc/qzt.abc. False (with a message on stderr) when a font is missing or the result
// would not fit the file's limits.
bool GenerateFont(const std::string& outDir);
