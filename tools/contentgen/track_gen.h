// The tracks: one world for every track group, written to <outDir>/data/wld/<group name>.wld.
#pragma once

#include <string>

// False (with a message on stderr) when a layout cannot be built or a file cannot be written.
bool GenerateTracks(const std::string& outDir);
