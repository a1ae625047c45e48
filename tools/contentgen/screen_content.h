// The menu screens' content: the background pictures (data/pic/bkg_<screen>.jpg), a picture per track group
// (data/pic/x_<code>.jpg, drawn from its circuits), the car atlas (data/pic/x_CARS.jpg, 4 x 8 cells, each car in
// the middle band of its cell), the path previews of the track screen (data/smx/<code><n>.pth, from each
// configuration's AI path) and the help texts (data/language/help.txt). Runs after the tracks are written.
#pragma once

#include <string>
#include <vector>

// The help topics help.txt holds, in file order.
const std::vector<std::string>& HelpTopics();
// The help file's text.
std::string HelpFileText();
bool GenerateScreenContent(const std::string& outDir);
