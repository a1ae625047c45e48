// The built-in pictures the graphics start-up loads from data/pic: .raw colour files (n x n x 3 bytes) and their
// alpha companions (n x n bytes), drawn procedurally. Where the program names a role but no texture, the choice
// is ours and written down here:
//   skid marks -> RACELINEALPHA (a soft dark band), smoke and dust -> DUSTALPHA, default sky and horizon ->
//   PLAIN~G until a world brings its own, tubes -> PLAIN~W, the 16-row tyre band -> one band of TYRE, the two rim
//   faces -> the DISCSOLIDALP24 / DISCDRILLALP24 pair, the car part texture -> PLAIN~G.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One picture: side n, r g b a per pixel.
struct PictureImage {
    int side = 0;
    std::vector<uint8_t> rgba;
};

struct PictureFile {
    const char* colourName;  // the colour file, e.g. "LEAF0" (empty: alpha only, colour white)
    const char* alphaName;   // the alpha file, e.g. "LEAF0ATEST" (empty: colour only)
    PictureImage (*paint)(int variant);
    int variant;
};

// Every picture written, in the order of the built-in table.
const std::vector<PictureFile>& BuiltInPictures();
// Writes <outDir>/data/pic/<name>.raw for every picture.
bool GeneratePictures(const std::string& outDir);
