// The program's side of the join (see network_start.h).
#include "program/network_start.h"

#include <cstring>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/text_utils.h"
#include "interface/message_list.h"
#include "net/join_client.h"
#include "net/net_services.h"
#include "scene/skins.h"
#include "screens/race_start_actions.h"
#include "world/world.h"

namespace {

// The join's world: the host's track is loaded by the same road as a track chosen here.
bool JoinWorldName(char name[32]) {
    std::memset(name, 0, 32);
    if (!gWorldPtr) return false;
    std::memcpy(name, gWorldPtr->worldName, 31);
    return true;
}

bool JoinLoadTrack(const char* name, int configuration, int reversed) {
    CopyFixedText(gConfig.mapName, name, sizeof gConfig.mapName);
    gConfig.config = configuration;
    gConfig.flip = reversed;
    LoadGameTrack();
    return gWorldPtr != nullptr;
}

bool JoinLoadStep() {
    RunWorldLoadStep();
    return WorldLoading();
}

int JoinWorldLighting() { return gWorldPtr ? gWorldPtr->currentConditions : 0; }

void JoinSelectLighting(int row) {
    if (gWorldPtr) gWorldPtr->SelectConditions(row);
}

void JoinSelectConfiguration(int configuration, int reversed) {
    if (gWorldPtr) gWorldPtr->SelectConfig(configuration, reversed);
}

void JoinPlayerName(char out[32]) {
    std::memset(out, 0, 32);
    if (gNetServices.localPlayerName) gNetServices.localPlayerName(out);
}

void JoinClearLayout() {
    if (gWorldPtr) gWorldPtr->ClearLayout();
}

// A skin of the host's race, loaded while joining: a local file from the skin folders, a fetched one from the
// folder of its kind.
bool JoinPreloadSkin(const char* textureName, int kind) {
    if (!gMainLoop.graphicsOn) return true;
    gSkinFolderSelector = kind == 1 || SkinFileExists(textureName) ? 1 : kind;
    const bool loaded = LoadSkinTexture(textureName);
    gSkinFolderSelector = 1;
    if (!loaded) ShowLoadError(textureName);
    return loaded;
}

}  // namespace

void InstallNetworkStart() {
    gJoinServices.worldTrackName = JoinWorldName;
    gJoinServices.loadTrack = JoinLoadTrack;
    gJoinServices.loadStep = JoinLoadStep;
    gJoinServices.worldLighting = JoinWorldLighting;
    gJoinServices.selectLighting = JoinSelectLighting;
    gJoinServices.selectConfiguration = JoinSelectConfiguration;
    gJoinServices.playerNameAndPlate = JoinPlayerName;
    gJoinServices.clearLayout = JoinClearLayout;
    gJoinServices.preloadSkin = JoinPreloadSkin;
}
