#include "track_gen.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/car_tables.h"
#include "platform/system/files.h"
#include "world/track_builder.h"

namespace {

constexpr double Degrees = 3.141592653589793 / 180.0;

TrackLeg S(double length) { return {length, 0}; }
TrackLeg L(double degrees, double length) { return {length, degrees * Degrees}; }
TrackLeg R(double degrees, double length) { return {length, -degrees * Degrees}; }

// The layouts, by group code. Every loop turns once to the left in all; the builder closes it exactly.
bool CircuitFor(const char* code, CircuitSpec& c) {
    if (std::strcmp(code, "HA") == 0) {  // rolling parkland club circuit, the default track
        c.legs = {S(280), L(90, 85),  S(110), L(45, 55), S(80),  R(45, 66), S(100), L(90, 66), S(165),
                  L(90, 88), S(250), R(60, 72), S(55),  L(150, 110)};
    } else if (std::strcmp(code, "QU") == 0) {  // short and tight in the quarry
        c.legs = {S(250), L(180, 150), S(155), R(90, 80), S(60), L(180, 160), S(150), L(90, 90)};
        c.roadWidth = 10, c.vergeWidth = 4, c.laneWidth = 7;
        c.gridRows = 6;
    } else if (std::strcmp(code, "SA") == 0) {  // short oval
        c.legs = {S(250), L(180, 330), S(250), L(180, 330)};
        c.roadWidth = 15;
        c.splitCount = 1;
    } else if (std::strcmp(code, "CO") == 0) {  // long, narrow and twisty
        c.legs = {S(400), L(45, 90),  R(45, 90), L(90, 130), S(250), R(45, 90),  L(45, 90),
                  S(150), L(90, 130), S(300), L(60, 120), R(60, 120), S(100), L(90, 130),
                  S(300), R(45, 90),  L(45, 90), S(200),  L(90, 130)};
        c.roadWidth = 8, c.vergeWidth = 3, c.laneWidth = 6;
        c.gridRows = 6;
    } else if (std::strcmp(code, "TH") == 0) {  // square street corners
        c.legs = {S(400), L(90, 65), S(250), L(90, 65), S(120), R(90, 70), S(120), L(90, 65), S(200), L(90, 65),
                  S(455), L(90, 65)};
        c.roadWidth = 11, c.vergeWidth = 2, c.laneWidth = 7;
        c.splitCount = 2;
    } else if (std::strcmp(code, "GA") == 0) {  // long and fast
        c.legs = {S(900), L(90, 300), S(400), L(60, 250), S(300), R(45, 200), S(350), L(75, 260), S(500),
                  L(90, 300), S(1218), L(90, 280)};
        c.roadWidth = 14, c.vergeWidth = 6, c.laneWidth = 9;
        c.gridRows = 10;
    } else {
        return false;
    }
    return true;
}

bool IsAutocrossGroup(const TrackGroupInfo& group) { return strncasecmp(group.name, "Autocross", 9) == 0; }

}  // namespace

bool GenerateTracks(const std::string& outDir) {
    const std::string folder = outDir + "/data/wld";
    if (!platform::CreateFolder(folder)) {
        std::fprintf(stderr, "tracks: cannot create %s\n", folder.c_str());
        return false;
    }
    for (const TrackGroupInfo& group : TrackGroups) {
        WorldFileContent world;
        std::string error;
        CircuitSpec circuit;
        circuit.configName = group.configNames[0];
        circuit.conditionsRows = group.lightingCount;
        bool built;
        if (IsAutocrossGroup(group)) {
            // Open tarmac for the training lessons and for layouts that bring their own route.
            OpenAreaSpec area;
            area.configName = group.configNames[0];
            area.conditionsRows = group.lightingCount;
            built = BuildOpenArea(area, world, error);
        } else if (CircuitFor(group.code, circuit)) {
            CircuitLayout layout;
            built = BuildCircuit(circuit, world, layout, error);
        } else {
            error = "no layout for the group";
            built = false;
        }
        if (!built) {
            std::fprintf(stderr, "tracks: %s: %s\n", group.name, error.c_str());
            return false;
        }
        const std::string path = folder + "/" + group.name + ".wld";
        if (!WriteWorldFile(path.c_str(), world)) {
            std::fprintf(stderr, "tracks: cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}
