// The textures a conditions row names: the environment texture found beside the sky's picture, and the sky.
#include <cstdio>
#include <string>

#include "core/binary_stream.h"
#include "core/message_sink.h"
#include "platform/system/files.h"
#include "world/world.h"
#include "world/world_services.h"

bool World::FindEnvironmentTexture(char* name, size_t size) const {
    if (!name || size == 0) return false;
    name[0] = 0;
    if (conditions.empty()) return false;
    const int row = currentConditions >= 0 && currentConditions < int(conditions.size()) ? currentConditions : 0;
    char sky[17] = {};
    std::snprintf(sky, sizeof sky, "%s", conditions[size_t(row)].sky);
    char environment[24];
    std::snprintf(environment, sizeof environment, "%s_E", sky);
    std::snprintf(name, size, "%s", environment);
    // The sky name comes from the world file: only a plain name becomes part of a path.
    bool found = false;
    if (sky[0] && platform::IsSafeName(environment)) {
        const std::string folder = gWorldDataFolder;
        found = FileExists((folder + "/pic/" + environment + ".raw").c_str()) ||
                (gWorldServices.usesCompressedTextures && gWorldServices.usesCompressedTextures() &&
                 FileExists((folder + "/dds/" + environment + ".dds").c_str()));
    }
    if (!found) {
        char text[48];
        std::snprintf(text, sizeof text, "Can't open : %s", environment);
        ShowMessageLine(MessageKind::Line, "%s", text);
    }
    return found;
}

void World::ReloadSky() {
    if (gWorldServices.graphicsOn && gWorldServices.reloadSkyTextures) gWorldServices.reloadSkyTextures(*this);
}
