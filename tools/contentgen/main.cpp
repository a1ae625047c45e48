// korvane-content <outdir>: writes the demo data set under <outdir>/data through the program's own writers.
#include <cstdio>
#include <string>

#include "ai_content.h"
#include "body_models.h"
#include "helmet_gen.h"
#include "car_definitions.h"
#include "car_engines.h"
#include "font_gen.h"
#include "human_gen.h"
#include "lesson_content.h"
#include "pictures.h"
#include "screen_content.h"
#include "object_kinds.h"
#include "skins.h"
#include "sound_content.h"
#include "core/translations.h"
#include "track_gen.h"
#include "track_textures.h"
#include "trackside_gen.h"
#include "scenery_gen.h"
#include "vehicle/vehicle_class.h"

namespace {

// Leaves the global gTranslations pointing at this run's output after it returns.
bool WriteEnglishTexts(const std::string& outDir) {
    gTranslations.dataFolder = outDir + "/data";
    // Neither call takes a path, so the data folder has to be set before them.
    ResetTranslations();
    return WriteEnglishFile();
}

// The run pointer is a plain function pointer, so a step carries no state of its own and gets only
// the output folder; false means failure.
struct ContentStep {
    const char* name;
    bool (*run)(const std::string& outDir);
};

// Run from top to bottom, so a step that reads another's output must stand below it, as lessons
// does below tracks.
constexpr ContentStep kSteps[] = {
    {"font", GenerateFont},
    {"english texts", WriteEnglishTexts},
    {"engines", GenerateEngines},
    {"engine sounds", GenerateEngineSounds},
    {"sounds", GenerateSoundWaves},
    {"music", GenerateMusic},
    {"car definitions", GenerateCarDefinitions},
    {"body models", GenerateBodyModels},
    {"skins", GenerateSkins},
    {"humans", GenerateHumans},
    {"helmet", GenerateHelmet},
    {"pictures", GeneratePictures},
    {"track textures", GenerateTrackTextures},
    {"scenery textures", GenerateSceneryTextures},
    {"trackside textures", GenerateTracksideTextures},
    {"tracks", GenerateTracks},
    {"built-in objects", GenerateBuiltInObjects},
    {"ai knowledge", GenerateAIContent},
    {"screen content", GenerateScreenContent},
    {"lessons", GenerateLessons},
};

}  // namespace

int main(int argc, char** argv) {
    // argc counts the program name too, so 2 means exactly one argument; bad usage exits with 2, a
    // failed step with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvane-content <outdir>\n");
        return 2;
    }
    const std::string outDir = argv[1];
    InitVehicleClasses();
    for (const ContentStep& step : kSteps) {
        // The first failure ends the run and nothing is rolled back: if tracks fails, the fifteen
        // steps above it have already reported success and the four below never start.
        if (!step.run(outDir)) {
            std::fprintf(stderr, "korvane-content: %s failed\n", step.name);
            return 1;
        }
        std::printf("korvane-content: %s written\n", step.name);
    }
    return 0;
}
