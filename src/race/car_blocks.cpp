// Car blocks from the profile for the local players, and the players' check against the loaded track.
#include "race/car_blocks.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/message_sink.h"
#include "core/text_utils.h"
#include "net/net_state.h"
#include "platform/system/files.h"
#include "race/ai_knowledge.h"
#include "race/ai_names.h"
#include "race/race.h"
#include "race/race_services.h"
#include "vehicle/car.h"
#include "vehicle/car_choice_files.h"
#include "vehicle/skin_files.h"
#include "world/track_path.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

constexpr int VariantOpen = 2;  // bit of the world's variant flags

// The profile's two choices, kept while an AI's choices stand in for them.
struct ChoiceBackup {
    int setupIndex = gConfig.setupIndex;
    int coloursIndex = gConfig.coloursIndex;
    char setupName[sizeof gConfig.setupName];
    char coloursName[sizeof gConfig.coloursName];
    // The indices are saved by their initialisers above; the names are arrays and need copying,
    // whole and at the same size.
    ChoiceBackup() {
        std::memcpy(setupName, gConfig.setupName, sizeof setupName);
        std::memcpy(coloursName, gConfig.coloursName, sizeof coloursName);
    }
    // Restoring here covers every way out of the scope, so whoever changes the choices must create
    // the backup before the first change.
    ~ChoiceBackup() {
        gConfig.setupIndex = setupIndex;
        gConfig.coloursIndex = coloursIndex;
        std::memcpy(gConfig.setupName, setupName, sizeof setupName);
        std::memcpy(gConfig.coloursName, coloursName, sizeof coloursName);
    }
};

// Case is ignored. A null or empty name matches nothing, even when no car is selected.
bool IsSelectedCar(const char* carName) {
    return carName && carName[0] && strncasecmp(carName, gConfig.selectedCar, sizeof gConfig.selectedCar) == 0;
}

// TakeKnowledgeSetup reads the race path's node count without a check of its own, so this has to
// hold before it is called.
bool HasAIPath(const World* world) { return world && world->racePath && !world->racePath->nodes.empty(); }

// The wings and final drive the AI's knowledge of this track was made with; false (with its message) when it
// cannot be read.
bool TakeKnowledgeSetup(CarSetup& setup, const World& world, const char* carCode) {
    char track[16];
    FormatWorldTrackCode(world, track, sizeof track);
    const std::string file = MakeKnowledgeFileName(track, carCode);
    AIKnowledge knowledge;
    const bool loaded = LoadAIKnowledge(knowledge, file.c_str(), int(world.racePath->nodes.size()));
    // Just these three values are replaced; the rest of the setup stays as the caller filled it,
    // and after a failed load all of it does.
    if (loaded) {
        setup.rearWingAngle = knowledge.rearWing;
        setup.frontWingAngle = knowledge.frontWing;
        setup.finalDriveCode = knowledge.finalDriveCode;
    } else {
        ShowMessageLine(MessageKind::Error, "Could not load AI path info : %s", file.c_str());
    }
    // Runs after a failed load too, and only once the values above have been copied out.
    knowledge.Free();
    return loaded;
}

}  // namespace

void FillPlayerCarBlock(PlayerCarBlock& block, const char* carName) {
    block = PlayerCarBlock{};
    CopyFixedText(block.carName, carName ? carName : "", sizeof block.carName);
    const char* code = CarCodeFromName(block.carName);
    LoadSetupFile(block.setup, code);
    LoadColourFile(block.colours, code);
    // The display car is built only to read its built-in lists, so it is skipped when both choices
    // are -1 and the loaded files stand.
    if (code && (gConfig.setupIndex != -1 || gConfig.coloursIndex != -1)) {
        if (std::unique_ptr<Car> car = CreateDisplayCar(code)) {
            const int setups = int(car->definition.setups.size());
            if (gConfig.setupIndex != -1 && setups > 0) {
                // An index outside the list falls back to the first setup: with 3 setups, 5 gives
                // 0, and so does -2.
                const int i = gConfig.setupIndex >= 0 && gConfig.setupIndex < setups ? gConfig.setupIndex : 0;
                block.setup = car->definition.setups[size_t(i)].setup;
            }
            const int sets = int(car->definition.colourConfigs.size());
            if (gConfig.coloursIndex != -1 && sets > 0) {
                // Colour indices wrap instead, and the added count keeps negative ones in range:
                // with 4 sets, 6 gives 2 and -3 gives 1.
                const int i = ((gConfig.coloursIndex % sets) + sets) % sets;
                block.colours = car->definition.colourConfigs[size_t(i)];
            }
        }
    }
    // One byte longer than the name field and zeroed, so the copy is terminated even when the name
    // fills the whole field.
    char skin[sizeof block.colours.name + 1] = {};
    std::memcpy(skin, block.colours.name, sizeof block.colours.name);
    block.carSkinFlag = !code || std::strcmp(skin, "DEFAULT") == 0 ? 0u : uint32_t(FindCarSkinFile(code, skin));
}

void FillAICarBlock(PlayerCarBlock& block, int aiIndex, const char* carName) {
    ChoiceBackup kept;
    World* world = gWorldPtr;
    const bool selected = IsSelectedCar(carName);
    // FillPlayerCarBlock takes its choices from gConfig, so keeping the player's means leaving
    // them untouched there, and the AI's own are written over them before the call.
    const bool keepSetup = selected && gConfig.aiUsePlySetup;
    const bool keepColours = selected && gConfig.aiUsePlyColours;
    if (!keepSetup) {
        gConfig.setupIndex = world && world->IsOffRoadConfig() ? 1 : 0;
        gConfig.setupName[0] = 0;
    }
    const char* code = CarCodeFromName(carName ? carName : "");
    const char* aiName = aiIndex >= 0 && aiIndex < AINameCount ? gAINames[aiIndex].name : "";
    char path[96];
    // A colour file named after the AI wins even when the player's colours would be kept. The
    // length test leaves room for the terminator, since a shortened name would point to a
    // different file.
    if (code && std::strlen(aiName) < sizeof gConfig.coloursName && ColourFilePath(path, sizeof path, code, aiName) &&
        platform::IsRegularFile(platform::ResolvePath(path))) {
        gConfig.coloursIndex = -1;
        CopyFixedText(gConfig.coloursName, aiName, sizeof gConfig.coloursName);
    } else if (!keepColours) {
        // A negative index becomes 0 because -1 would select a named file. Large ones wrap later:
        // AI 9 with 4 sets gets set 1.
        gConfig.coloursIndex = std::max(aiIndex, 0);
        gConfig.coloursName[0] = 0;
    }
    FillPlayerCarBlock(block, carName);
    // Has to follow the fill, which resets the block. If the knowledge cannot be read, the
    // built-in setup stays in use.
    if (!keepSetup && code && HasAIPath(world)) TakeKnowledgeSetup(block.setup, *world, code);
}

void SetRaceLength(Race& race, int value) {
    const World* world = gWorldPtr;
    if (!world) return;
    // The clamp comes before the narrowing to a byte: 300 becomes 238, where a bare cast would
    // give 44.
    race.raceLength = uint8_t(world->HasOpenPath() ? 1 : std::clamp(value, 0, MaxRaceLengthCode));
    // The session's setting is what the setup screen shows and the next race starts with.
    if (gNet) gNet->settings.raceLengthCode = race.raceLength;
}

void SetOneLapRaceLength() {
    if (gNet) gNet->settings.raceLengthCode = 1;
    if (gRace) gRace->raceLength = 1;
}

void InstallOneLapRaceLength() { gWorldServices.setOneLapRaceLength = SetOneLapRaceLength; }

void CheckPlayersForTrack(Race& race) {
    const World* world = gWorldPtr;
    if (!world) return;
    // Passing the stored length through again applies the new track's rule, so a 10-lap race
    // becomes one lap on an open path.
    SetRaceLength(race, race.raceLength);
    // A layout that defines its own start has room for one car, whatever the grid size.
    const int places = world->layoutRoute.definesStart ? 1 : world->GetMaxGridSize();
    if (race.playerCount > places) {
        RemoveAllPlayers(race);
        return;
    }
    const bool rough = world->IsOffRoadConfig();
    for (int i = 0; i < race.playerCount; ++i) {
        const PlayerSlot& slot = race.slots[i];
        if (slot.record.kind != LocalAI) continue;
        if (rough && !GetCarModelFlag(slot.carBlock.carName)) {
            // The player id is byte 2 in this packet but byte 1 in packet 86 below.
            const uint8_t packet[4] = {11, 0, slot.record.playerId, 0};
            Net().QueueGamePacket(packet, 4);
        } else if (!gConfig.aiUsePlySetup) {
            const uint8_t packet[4] = {86, slot.record.playerId, 0, 0};
            Net().QueueGamePacket(packet, 4);
        }
    }
    if (world->variantFlags & VariantOpen) return;
    const char* warning = nullptr;
    for (int i = 0; i < race.playerCount; ++i) {
        const PlayerSlot& slot = race.slots[i];
        const bool ownSetup = slot.record.kind == LocalHuman ||
                              (slot.record.kind == LocalAI && gConfig.aiUsePlySetup && IsSelectedCar(slot.carBlock.carName));
        if (!ownSetup || !slot.carBlock.carName[0]) continue;
        // Mixed tyres, a count of 1, bring no warning on either surface; only 0 on a rough track
        // or 2 on a road track does.
        const int roughAxles = slot.carBlock.setup.CountOffRoadTyres();
        if (rough && roughAxles == 0)
            warning = RoadTyresOnRoughText;
        else if (!rough && roughAxles == 2)
            warning = RoughTyresOnRoadText;
    }
    // The surface is the same for all players, so each unsuitable car sets the same text and one
    // line is shown however many there are.
    if (warning) ShowMessageLine(MessageKind::Line, "%s", warning);
}
