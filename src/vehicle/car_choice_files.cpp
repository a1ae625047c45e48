// Loading the player's own setup and colour files for a car, with the fall-back to the built-in choice 0.
#include "vehicle/car_choice_files.h"

#include <cstdio>
#include <cstring>

#include "core/config_keys.h"
#include "platform/system/files.h"

namespace {

constexpr int CarCodeField = 4;      // three letters and the zero
constexpr int ChoiceNameField = 16;  // "Setup Name " and "Colours Name " hold 15 characters

bool ChoicePath(char* out, int size, const char* format, const char* carCode, const char* name) {
    out[0] = 0;
    // Both parts become part of a path: plain names only, kept inside their folder.
    if (!carCode || !name || !platform::IsSafeName(carCode, CarCodeField) ||
        !platform::IsSafeName(name, ChoiceNameField))
        return false;
    const int n = std::snprintf(out, size_t(size), format, carCode, name);
    if (n < 0 || n >= size) {
        out[0] = 0;
        return false;
    }
    return true;
}

// The shared rule of both loads: index is the profile's choice, name its file name (cleared on failure).
template <typename Record, typename Reader>
int LoadChoice(Record& record, int& index, char* name, size_t nameSize, const char* carCode, Reader read,
               bool (*makePath)(char*, int, const char*, const char*)) {
    record = Record{};
    if (index != -1) return 0;
    if (!carCode || !carCode[0]) {
        index = 0;
        std::memset(name, 0, nameSize);
        return 0;
    }
    char chosen[ChoiceNameField + 1] = {};
    std::memcpy(chosen, name, nameSize < ChoiceNameField ? nameSize : ChoiceNameField);
    char path[96];
    Record loaded = {};
    if (makePath(path, sizeof path, carCode, chosen) && read(loaded, path)) {
        record = loaded;
        return 0;
    }
    index = 0;
    std::memset(name, 0, nameSize);
    return 1;
}

}  // namespace

bool SetupFilePath(char* out, int size, const char* carCode, const char* name) {
    return ChoicePath(out, size, "data/setups/%s_%s.set", carCode, name);
}

bool ColourFilePath(char* out, int size, const char* carCode, const char* name) {
    return ChoicePath(out, size, "data/colours/%s_%s.col", carCode, name);
}

int LoadSetupFile(CarSetup& setup, const char* carCode) {
    auto read = [](CarSetup& out, const char* path) { return out.Load(path); };
    return LoadChoice(setup, gConfig.setupIndex, gConfig.setupName, sizeof gConfig.setupName, carCode, read,
                      SetupFilePath);
}

int LoadColourFile(ColourConfig& colours, const char* carCode) {
    auto read = [](ColourConfig& out, const char* path) { return LoadColourConfig(out, path); };
    return LoadChoice(colours, gConfig.coloursIndex, gConfig.coloursName, sizeof gConfig.coloursName, carCode, read,
                      ColourFilePath);
}
