// The wiring check: after the program's installs (main.cpp up to start-up proper), every slot of every services
// table and every service accessor is installed, or named in tests/support/unwired_slots.txt with the reason it
// is still empty. The tables and their slots are read from the headers at build time
// (tools/list_service_slots.sh), so a slot added to a table is checked without touching this test.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "service_slots.h"

int KorvaneMain(int argc, char** argv);  // main.cpp's main (program_main.cpp)

int StopBeforeStartup(const char*) { return 0; }

namespace {

// Tables that each game session fills as it starts and clears when it ends: empty after start-up by design.
const std::set<std::string> SessionTables = {"gPhysicsServices", "gCarServices"};
// Slots whose empty form is the program's own behaviour, which tests replace: the race's stage trace (tests
// follow the order of the frame) and its own car reset (tests record the resets). The network accessor's
// default is the program's real packet loop; an external program's message, typed line and key press go to the
// program's own message list, command interpreter and key handling when their slots are empty.
const std::set<std::string> EmptyByDesign = {"gRaceServices.trace", "gRaceServices.requestCarReset", "Network()",
                                             "gExternalServices.show", "gExternalServices.runCommand",
                                             "gExternalServices.keyPress"};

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

#define KORVANE_ABSENT(Type, Accessor, Install) \
    Install(nullptr);                           \
    absent[#Accessor "()"] = &Accessor();
#define KORVANE_ACCESSOR_STATE(Type, Accessor, Install) \
    w.installed[#Accessor "()"] = &Accessor() != absent[#Accessor "()"];
#define KORVANE_SLOT_STATE(table, slot) \
    if (!SessionTables.count(#table)) w.installed[#table "." #slot] = static_cast<bool>(table.slot);

Wiring InstallTheProgram() {
    std::map<std::string, const void*> absent;
    KORVANE_SERVICE_ACCESSORS(KORVANE_ABSENT)
    char name[] = "korvane";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(KorvaneMain(1, argv), 0);
    Wiring w;
    KORVANE_SERVICE_ACCESSORS(KORVANE_ACCESSOR_STATE)
    KORVANE_SERVICE_SLOTS(KORVANE_SLOT_STATE)
    return w;
}

TEST(ServiceWiring, EverySlotIsInstalledOrListedWithItsReason) {
    const Wiring wiring = InstallTheProgram();
    const Unwired list = ReadUnwiredList();
    for (const std::string& line : list.faults)
        ADD_FAILURE() << "unwired_slots.txt: not \"<slot> <reason>\" once: " << line;

    std::string emptyUnlisted, installedListed, unknownListed;
    for (const auto& [slot, installed] : wiring.installed) {
        if (EmptyByDesign.count(slot)) continue;
        if (!installed && !list.reasons.count(slot)) emptyUnlisted += "\n  " + slot;
        if (installed && list.reasons.count(slot)) installedListed += "\n  " + slot;
    }
    for (const auto& [slot, reason] : list.reasons)
        if (!wiring.installed.count(slot)) unknownListed += "\n  " + slot;
    EXPECT_EQ(emptyUnlisted, "") << "empty after start-up and not in tests/support/unwired_slots.txt";
    EXPECT_EQ(installedListed, "") << "installed now: take these lines out of tests/support/unwired_slots.txt";
    EXPECT_EQ(unknownListed, "") << "in tests/support/unwired_slots.txt but no slot of any services table";
}

// The list read from the headers holds both forms of slot (std::function and function pointer) and the
// accessors: what the program is known to install reads as installed.
TEST(ServiceWiring, TheHeadersYieldBothFormsOfSlotAndTheAccessors) {
    const Wiring wiring = InstallTheProgram();
    for (const char* slot :
         {"gInterfaceServices.executeCommand", "gSessionKeys.openPrompt", "Commands()", "Screens()"}) {
        ASSERT_TRUE(wiring.installed.count(slot)) << slot;
        EXPECT_TRUE(wiring.installed.at(slot)) << slot;
    }
}

}  // namespace
