// The wiring check: after the program's installs (main.cpp up to start-up proper), every slot of every services
// table, every other global hook table and function-pointer global, every service accessor, and every
// placeholder virtual method of an installed subsystem class (and of the classes a game session installs) is
// installed or replaced, or named in tests/support/unwired_slots.txt with the reason it is still empty, or kept
// by design with its reason below. The tables, globals and methods are read from the headers at build time
// (tools/list_service_slots.sh), so one added to a header is checked without touching this test.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "race/session_sound.h"
#include "service_slots.h"

int KorvaneMain(int argc, char** argv);  // main.cpp's main (program_main.cpp)

int StopBeforeStartup(const char*) { return 0; }

namespace {

// Tables that each game session fills as it starts and clears when it ends: empty after start-up by design.
const std::set<std::string> SessionTables = {"gPhysicsServices", "gCarServices"};
// Slots, globals and methods whose empty or placeholder form is the program's own behaviour, each with why.
const std::map<std::string, std::string> KeptByDesign = {
    {"gRaceServices.trace", "the stage trace: tests follow the order of the frame with it"},
    {"gRaceServices.requestCarReset", "empty is the race's own car reset; tests record the resets"},
    {"Network()", "the absent network accessor is the program's real packet loop"},
    {"gExternalServices.show", "an external program's message goes to the program's own message list"},
    {"gExternalServices.runCommand", "an external program's line goes to the program's own command interpreter"},
    {"gExternalServices.keyPress", "an external program's key press goes to the program's own key handling"},
    {"gEditorView.drawMarkers", "the layout editor's markers: installed while the editor is open"},
    {"gScenePass.lateDraw", "a one-shot drawing of a frame (the driver page's preview): set for the frame it draws"},
    {"gScreens.sessionEntryDone", "where an open text entry over the race goes: set while one is open"},
    {"gPictureQuadHook", "tests watch the picture quads with it; the program draws them itself"},
    {"gObjectModelRead.substituteAdTexture",
     "advertising variants belong to tracks that have them: the demo tracks' models keep their texture names"},
    {"SceneSubsystem::GetDisplayStretch",
     "views.bin holds only the three screen layouts, no stretch: the screen metrics take the display as it is"},
    {"SoundSession::CarQualifies",
     "a race's cars are reset onto the track as they are built and stepped from then on (a remote car stands "
     "still until its first record): every car the mixer meets qualifies"},
};

struct Unwired {
    std::map<std::string, std::string> reasons;  // slot -> reason
    std::vector<std::string> faults;             // lines that are not "<slot> <reason>"
};

Unwired ReadUnwiredList() {
    Unwired list;
    std::ifstream in(KORVANE_SOURCE_DIR "/tests/support/unwired_slots.txt");
    EXPECT_TRUE(in) << "no tests/support/unwired_slots.txt";
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string slot, reason;
        words >> slot;
        std::getline(words >> std::ws, reason);
        if (reason.empty() || list.reasons.count(slot)) list.faults.push_back(line);
        else list.reasons[slot] = reason;
    }
    return list;
}

// Every slot and accessor by name ("gTable.slot", "Accessor()") with whether it is installed now.
struct Wiring {
    std::map<std::string, bool> installed;
};

// The function a virtual method's vtable slot holds in an object (single inheritance from a root class: the
// object starts with its vtable pointer).
const void* VtableEntry(const void* object, int slot) {
    const void* const* vtable = nullptr;
    std::memcpy(&vtable, object, sizeof vtable);
    return vtable[slot];
}

// The slot as the class itself fills it: the placeholder an installed class replaces.
template <class T>
const void* PlaceholderEntry(int slot) {
    static const T base{};
    return VtableEntry(&base, slot);
}

// The classes a game session hands over as a race starts, as the program makes them.
const void* SessionObject(const std::string& type) {
    if (type == "SoundSession") return &RaceSoundSessionView();
    return nullptr;
}

#define KORVANE_ABSENT(Type, Accessor, Install) \
    Install(nullptr);                           \
    absent[#Accessor "()"] = &Accessor();
#define KORVANE_ACCESSOR_STATE(Type, Accessor, Install) \
    w.installed[#Accessor "()"] = &Accessor() != absent[#Accessor "()"];
#define KORVANE_SLOT_STATE(table, slot) \
    if (!SessionTables.count(#table)) w.installed[#table "." #slot] = static_cast<bool>(table.slot);
#define KORVANE_GLOBAL_STATE(name) w.installed[#name] = name != nullptr;
#define KORVANE_ACCESSOR_VIRTUAL_STATE(Type, Accessor, Method, slot) \
    if (!KeptByDesign.count(#Accessor "()"))                         \
        w.installed[#Type "::" #Method] = VtableEntry(&Accessor(), slot) != PlaceholderEntry<Type>(slot);
#define KORVANE_SESSION_VIRTUAL_STATE(Type, Method, slot) \
    if (const void* object = SessionObject(#Type))        \
        w.installed[#Type "::" #Method] = VtableEntry(object, slot) != PlaceholderEntry<Type>(slot);

Wiring InstallTheProgram() {
    std::map<std::string, const void*> absent;
    KORVANE_SERVICE_ACCESSORS(KORVANE_ABSENT)
    char name[] = "korvane";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(KorvaneMain(1, argv), 0);
    Wiring w;
    KORVANE_SERVICE_ACCESSORS(KORVANE_ACCESSOR_STATE)
    KORVANE_SERVICE_SLOTS(KORVANE_SLOT_STATE)
    KORVANE_HOOK_SLOTS(KORVANE_SLOT_STATE)
    KORVANE_HOOK_GLOBALS(KORVANE_GLOBAL_STATE)
    KORVANE_ACCESSOR_VIRTUALS(KORVANE_ACCESSOR_VIRTUAL_STATE)
    KORVANE_SESSION_VIRTUALS(KORVANE_SESSION_VIRTUAL_STATE)
    return w;
}

TEST(ServiceWiring, EverySlotIsInstalledOrListedWithItsReason) {
    const Wiring wiring = InstallTheProgram();
    const Unwired list = ReadUnwiredList();
    for (const std::string& line : list.faults)
        ADD_FAILURE() << "unwired_slots.txt: not \"<slot> <reason>\" once: " << line;

    std::string emptyUnlisted, installedListed, unknownListed;
    for (const auto& [slot, installed] : wiring.installed) {
        if (KeptByDesign.count(slot)) continue;
        if (!installed && !list.reasons.count(slot)) emptyUnlisted += "\n  " + slot;
        if (installed && list.reasons.count(slot)) installedListed += "\n  " + slot;
    }
    for (const auto& [slot, reason] : list.reasons)
        if (!wiring.installed.count(slot)) unknownListed += "\n  " + slot;
    EXPECT_EQ(emptyUnlisted, "") << "empty (or a placeholder) after start-up and not in "
                                    "tests/support/unwired_slots.txt";
    EXPECT_EQ(installedListed, "") << "installed now: take these lines out of tests/support/unwired_slots.txt";
    EXPECT_EQ(unknownListed, "") << "in tests/support/unwired_slots.txt but no slot, global or method checked";
    for (const auto& [slot, reason] : KeptByDesign)
        EXPECT_TRUE(wiring.installed.count(slot)) << "kept by design but no longer checked: " << slot;
}

// The list read from the headers holds both forms of slot (std::function and function pointer), the other hook
// tables, the function-pointer globals, the accessors and the placeholder methods: what the program is known to
// install or replace reads as installed.
TEST(ServiceWiring, TheHeadersYieldEveryKindOfHook) {
    const Wiring wiring = InstallTheProgram();
    for (const char* slot : {"gInterfaceServices.executeCommand", "gSessionKeys.openPrompt", "Commands()",
                             "Screens()", "gMainLoop.speedFactorReset", "gMprStartStateWriter",
                             "SoundServices::SoundOn", "SoundSession::SlotCount"}) {
        ASSERT_TRUE(wiring.installed.count(slot)) << slot;
        EXPECT_TRUE(wiring.installed.at(slot)) << slot;
    }
}

}  // namespace
