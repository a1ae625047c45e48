// The commands that act on this program's session: their effects on settings and the profile, what they ask of
// the screens, views, race and external programs, and their refusals.
#include "commands/local_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands/command_interpreter.h"
#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/player_profile.h"
#include "interface/text_flags.h"
#include "core/translations.h"
#include "net/connection_table.h"
#include "net/net_state.h"
#include "race/game_session.h"
#include "race/race.h"
#include "support/temp_dir.h"
#include "world/world.h"
#include "support/working_folder.h"

namespace {

// Records what the interpreter sends out instead of showing or executing it, so a test can compare
// whole lists of texts. The interpreter is built on a reference to this object and calls it during
// Execute.
class Context : public CommandContext {
public:
    void ShowMessage(const char* text, uint32_t) override { messages.push_back(text); }
    // Quiet messages are dropped, so an expected empty list from Run says nothing about them.
    void ShowMessageQuiet(const char*, uint32_t) override {}
    void SendChat(const char* line, const uint8_t*, int, bool) override { chat.push_back(line); }
    // Reports success with 1 and leaves the reply string untouched. A line in hostLines is the
    // proof that a local command passed its text on to the host interpreter.
    int ExecuteHostCommand(const char* line, CommandSource, std::string&) override {
        hostLines.push_back(line);
        return 1;
    }
    // Run clears messages alone; chat and hostLines grow through a whole test unless the test
    // clears them itself.
    std::vector<std::string> messages, chat, hostLines;
};

// Each test starts with unset hooks, a default config and profile, and a temporary working folder.
// The commands work on globals, so whatever a test changes has to be reset or put back here.
class LocalCommands : public ::testing::Test {
protected:
    LocalCommands() : folder_(dir_.Path()) {
        ResetTranslations();
        // A test installs just the hooks it needs. How a command behaves with a hook left unset is
        // part of what is tested, as with the screens that then count as not idle.
        gLocalCommandServices = LocalCommandServices{};
        gConfig = Config{};
        gProfile = PlayerProfile{};
        gInterfaceTextFlags = InterfaceTextFlags{};
        // The main loop state is saved rather than reset: tests set dedicatedMode, and a
        // successful /mp sets startMode, which must not leak into the next test.
        savedMain_ = gMainLoop;
        ResetMultiplayerState(1, 0);
    }
    ~LocalCommands() override {
        // The hooks hold lambdas that capture locals of the test body by reference. Those locals
        // are gone by now, so the hooks must go before anything can call them.
        gLocalCommandServices = LocalCommandServices{};
        gMainLoop = savedMain_;
        // Tests call CreateRace without freeing the race; a race left behind would change the
        // answers of the next test's /join, /spec and /car.
        FreeRace();
    }
    // Runs a line and returns its messages (or the reply in reply mode).
    std::vector<std::string> Run(const char* line) {
        context_.messages.clear();
        commands_.Execute(line, false, CommandSource::LocalUser);
        return context_.messages;
    }
    // In reply mode the answer is read from the interpreter, not from the context, and the text
    // may differ from the message for the same refusal: see "Not allowed : VKL" below.
    std::string Reply(const char* line) {
        commands_.Execute(line, true, CommandSource::LocalUser);
        return commands_.Reply();
    }
    using Texts = std::vector<std::string>;

    // The order of these members matters: folder_ is built from the path of dir_, and commands_
    // from context_. Destruction runs the other way, so the working folder object goes before the
    // directory it points into.
    TempDir dir_;
    ScopedWorkingFolder folder_;
    Context context_;
    CommandInterpreter commands_{context_};
    MainLoopState savedMain_;
};

TEST_F(LocalCommands, TextsGearsAndClutchAids) {
    EXPECT_EQ(Run("/hidetext yes"), Texts{});
    // The flag has the opposite sense of the word: hiding "yes" stores 0 in showTexts.
    EXPECT_EQ(gInterfaceTextFlags.showTexts, 0);
    EXPECT_EQ(Run("/hidetext no"), Texts{});
    EXPECT_EQ(gInterfaceTextFlags.showTexts, 1);
    EXPECT_EQ(Run("/hidetext maybe"), Texts{"Parameter is not valid"});

    // Counts the notifications that the local player's settings changed.
    int changed = 0;
    gLocalCommandServices.markLocalPlayerChanged = [&] { ++changed; };
    gConfig.controlType = 1;  // a wheel: the shifter mode
    EXPECT_EQ(Run("/shifter shifter"), Texts{});
    EXPECT_EQ(gProfile.gearShift[0], 2);
    gConfig.controlType = 0;  // other controllers: the automatic-gears flag
    EXPECT_EQ(Run("/shifter auto"), Texts{});
    EXPECT_EQ(gProfile.gearShift[1], 1);
    EXPECT_EQ(Run("/shifter sequential"), Texts{});
    EXPECT_EQ(gProfile.gearShift[1], 0);
    // The wheel's mode in slot 0 survives the words typed for another controller, which write slot
    // 1 only.
    EXPECT_EQ(gProfile.gearShift[0], 2);
    EXPECT_EQ(Run("/shifter paddles"), Texts{"Parameter is not valid"});
    // One notification for each of the three accepted words; the refused "paddles" adds none.
    EXPECT_EQ(changed, 3);

    // The aid follows the selected car's gearbox: H pattern, sequential, or none for paddles.
    struct Case {
        const char* car;
        int controlType;
        int shifterMode;
        int aid;  // index in the profile's gear settings, -1 none
    } cases[] = {
        {"ORB", 0, 0, 3}, {"ORB", 1, 2, 2}, {"ORB", 1, 1, 3}, {"PQS", 0, 0, 4},
        {"TSQ", 0, 0, 4}, {"VKC", 1, 2, 4}, {"KSK", 0, 0, -1},
    };
    // Control type, shifter mode and car together pick the slot. ORB on a wheel in mode 2 gives
    // slot 2, but in mode 1, or without a wheel, slot 3. VKC stays at slot 4 even on a wheel in
    // mode 2.
    for (const Case& c : cases) {
        std::strcpy(gConfig.selectedCar, c.car);
        gConfig.controlType = c.controlType;
        gProfile.gearShift[0] = static_cast<uint8_t>(c.shifterMode);
        // Cleared for each case, or a 1 left by the case before would pass for this one's result.
        gProfile.gearShift[2] = gProfile.gearShift[3] = gProfile.gearShift[4] = 0;
        EXPECT_EQ(Run("/autoclutch 1"), Texts{});
        // All three slots are checked, so an aid set in a second slot fails too. With aid -1 no
        // index matches and all three must stay 0, although the command is accepted without a
        // message.
        for (int i = 2; i <= 4; ++i) EXPECT_EQ(gProfile.gearShift[i], i == c.aid ? 1 : 0) << c.car << " " << i;
    }
}

TEST_F(LocalCommands, FunctionKeyMessages) {
    std::vector<std::string> set;
    // Writes key, number and text into one string, so a swap of ctrl and alt or a cut text shows
    // in a single comparison.
    gLocalCommandServices.setFunctionKeyMessage = [&](bool alt, int n, const char* text) {
        set.push_back(std::string(alt ? "alt" : "ctrl") + std::to_string(n) + ":" + text);
    };
    // Everything after the number is one text, spaces included.
    EXPECT_EQ(Run("/ctrlf 3 Box this lap"), Texts{});
    EXPECT_EQ(Run("/altf 12 Thanks"), Texts{});
    // Key numbers run from 1 to 12; 13 and 0 lie just outside on either side.
    EXPECT_EQ(Run("/ctrlf 13 x"), Texts{"Parameter is not valid"});
    EXPECT_EQ(Run("/altf 0 x"), Texts{"Parameter is not valid"});
    EXPECT_EQ(Run("/ctrlf 3"), Texts{"This command needs 2 parameters"});
    // The refused lines never reached the hook.
    EXPECT_EQ(set, (Texts{"ctrl3:Box this lap", "alt12:Thanks"}));
}

TEST_F(LocalCommands, CarSetupAndColourChoice) {
    std::strcpy(gConfig.selectedCar, "VKL");
    // A setup index other than 0 makes the reset by the car change visible.
    gConfig.setupIndex = 2;
    EXPECT_EQ(Run("/car orb"), Texts{});
    EXPECT_STREQ(gConfig.selectedCar, "Orrin Burrow 1.4");  // the name, as the car list and grid expect
    EXPECT_EQ(gConfig.setupIndex, 0);
    EXPECT_EQ(Run("/car XYZ"), Texts{"Unknown car parameter"});
    // The start of a car code is not enough; the code must match in full, though in either case,
    // as "orb" shows.
    EXPECT_EQ(Run("/car OR"), Texts{"Unknown car parameter"});
    // Refuses index 2, which is the VKL, and allows the other cars.
    gLocalCommandServices.carAllowed = [](int index) { return index != 2; };
    EXPECT_EQ(Run("/car VKL"), Texts{"This host does not allow you to drive the VKL"});
    EXPECT_EQ(Reply("/car VKL"), "Not allowed : VKL");
    EXPECT_STREQ(gConfig.selectedCar, "Orrin Burrow 1.4");

    // Setup and colour files carry the car code before the name, so "wet" is looked for as
    // ORB_wet.set. The code has to be found from the selected car, whose full name is what the
    // config holds.
    dir_.Write("data/setups/ORB_wet.set", "x");
    dir_.Write("data/colours/ORB_blue.col", "x");
    EXPECT_EQ(Run("/setup wet"), Texts{});
    // An index of -1 goes with a setup chosen by name; setupName then says which.
    EXPECT_EQ(gConfig.setupIndex, -1);
    EXPECT_STREQ(gConfig.setupName, "wet");
    EXPECT_EQ(Run("/setup dry"), Texts{"Setup was not found"});
    EXPECT_EQ(Run("/setup ../ORB_wet"), Texts{"Setup was not found"});
    EXPECT_EQ(Run("/setup abcdefghijklmnop"), Texts{"Name is too long"});
    // The three refused lines left the earlier choice in place.
    EXPECT_STREQ(gConfig.setupName, "wet");
    EXPECT_EQ(Run("/colour blue"), Texts{});
    EXPECT_EQ(gConfig.coloursIndex, -1);
    EXPECT_STREQ(gConfig.coloursName, "blue");
    EXPECT_EQ(Run("/colour red"), Texts{"Colour was not found"});

    // With a local driver in the race the choice is locked.
    Race* race = CreateRace();
    PlayerRecord me{};
    std::strcpy(me.name, "me");
    me.kind = LocalHuman;
    me.playerId = 1;
    // The answers below depend on this driver being in the race, so the test stops here if the
    // slot was not given.
    ASSERT_GE(AddPlayerSlot(*race, me), 0);
    EXPECT_EQ(Run("/car VKT"), Texts{"Driver already in race"});
    EXPECT_EQ(Run("/setup wet"), Texts{"Driver already in race"});
    EXPECT_STREQ(gConfig.selectedCar, "Orrin Burrow 1.4");
}

TEST_F(LocalCommands, PlayerChangeNeedsAnExistingProfile) {
    std::strcpy(gConfig.plyName, "first");
    EXPECT_EQ(Run("/player nobody"), Texts{"Driver not found"});
    EXPECT_STREQ(gConfig.plyName, "first");
    // An overlong name gets the same answer as a missing profile, unlike /setup, which has a text
    // of its own for it.
    EXPECT_EQ(Run("/player abcdefghijklmnopqrstuvwxyz"), Texts{"Driver not found"});
}

TEST_F(LocalCommands, ScreensThatAreNotThereAreNeverIdle) {
    // No hook is installed yet, and a missing idle hook counts as a screen that is not idle.
    for (const char* line : {"/sp", "/mp 10.0.0.1 29999", "/spr race1", "/mpr race2"})
        EXPECT_EQ(Run(line), Texts{"Command is for entry screen only"}) << line;
    EXPECT_EQ(Run("/ready"), Texts{"Command is for race setup screen"});
    EXPECT_EQ(Run("/cancel"), Texts{"Command is for race setup screen"});

    std::vector<std::string> replays;
    int opened = 0, ready = 0;
    gLocalCommandServices.entryScreenIdle = [] { return true; };
    gLocalCommandServices.setupScreenIdle = [] { return true; };
    gLocalCommandServices.openSetupFromEntry = [&] { ++opened; };
    gLocalCommandServices.commandReady = [&] { ++ready; };
    // The kind tells the two replay words apart: 1 for /spr, 2 for /mpr.
    gLocalCommandServices.requestReplay = [&](const char* name, int kind) {
        replays.push_back(std::to_string(kind) + name);
    };
    EXPECT_EQ(Run("/sp"), Texts{});
    EXPECT_EQ(Run("/ready"), Texts{});
    EXPECT_EQ(Run("/spr race1"), Texts{});
    EXPECT_EQ(Run("/mpr ../race2"), Texts{"Parameter is not valid"});
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(ready, 1);
    // Only /spr got through; the name with a path in it was refused before the hook was called.
    EXPECT_EQ(replays, Texts{"1race1"});
    // The setup screen still reports idle, so this refusal comes from the dedicated mode alone.
    gMainLoop.dedicatedMode = DedicatedNoGfx;
    EXPECT_EQ(Run("/ready"), Texts{"Command is not for dedicated host"});
}

TEST_F(LocalCommands, JoiningAHostOnTheLocalNetwork) {
    gLocalCommandServices.entryScreenIdle = [] { return true; };
    struct Case {
        const char* line;
        Texts messages;
    } refused[] = {
        {"/mp", {"This command needs a parameter"}},
        {"/mp 8.8.8.8 29999", {"Parameter is not valid"}},
        {"/mp 172.32.0.1 29999", {"Parameter is not valid"}},
        {"/mp 127.0.0.2 29999", {"Parameter is not valid"}},
        {"/mp 10.0.0.1", {"Not enough parameters"}},
        {"/mp 10.0.0.1 123456", {"Parameter is not valid"}},
        {"/mp 1.2.3 5", {"Parameter is not valid"}},
    };
    for (const Case& c : refused) EXPECT_EQ(Run(c.line), c.messages) << c.line;
    EXPECT_NE(gMainLoop.startMode, StartJoin);
    // Set beforehand so that the clearing by a successful /mp can be seen.
    gConfig.windowedLink = 1;
    EXPECT_EQ(Run("/mp 192.168.4.20 29999"), Texts{});
    EXPECT_STREQ(gConfig.serverIp, "192.168.4.20");
    EXPECT_STREQ(gConfig.serverPort, "29999");
    EXPECT_EQ(gConfig.windowedLink, 0);
    EXPECT_EQ(gMainLoop.startMode, StartJoin);
}

TEST_F(LocalCommands, RaceCommandsGoOnWithoutARace) {
    // No race object: spec, join... go on to the host interpreter or are refused as the race state says.
    EXPECT_EQ(Run("/spec"), Texts{});
    EXPECT_EQ(context_.hostLines, Texts{"/spec"});
    EXPECT_EQ(Run("/join"), Texts{"Race is full"});
    EXPECT_EQ(Run("/ai"), Texts{"Race is full"});
    // Run does not clear this list, and "/spec" is still in it.
    context_.hostLines.clear();
    // With a parameter /join is not treated as the local command: the whole line goes to the host
    // interpreter, even where a bare /join is refused.
    EXPECT_EQ(Run("/join now"), Texts{});
    EXPECT_EQ(context_.hostLines, Texts{"/join now"});

    CreateRace();
    // Now that a race exists, the refusal moves on from "Race is full" to the missing car.
    EXPECT_EQ(Run("/join"), Texts{"No car selected"});
    std::strcpy(gConfig.selectedCar, "ORB");
    EXPECT_EQ(Run("/spec"), Texts{"Driver is not in race"});
    EXPECT_EQ(Run("/leave"), Texts{"Command is for multiplayer guests"});
    // The same words get a different refusal once the program is a dedicated host, whatever the
    // race and the car say.
    gMainLoop.dedicatedMode = DedicatedNoGfx;
    EXPECT_EQ(Run("/spec"), Texts{"Command is not for dedicated host"});
    EXPECT_EQ(Run("/join"), Texts{"Command is not for dedicated host"});
    EXPECT_EQ(Run("/ai"), Texts{"Command is not for dedicated host"});
}

TEST_F(LocalCommands, AiDriversByName) {
    CreateRace();
    std::strcpy(gConfig.selectedCar, "ORB");
    std::vector<int> added;
    // Knows one name: "Tamsin" is index 4, and -1 means unknown.
    gLocalCommandServices.aiNameIndex = [](const char* name) { return std::strcmp(name, "Tamsin") == 0 ? 4 : -1; };
    gLocalCommandServices.pickNextFreeAI = [] { return 7; };
    // Only records the request and adds no driver, so the grid stays empty until AddPlayerSlot
    // below.
    gLocalCommandServices.requestAddAI = [&](int index) { added.push_back(index); };
    // Without a world nothing happens.
    EXPECT_EQ(Run("/ai Tamsin"), Texts{});
    EXPECT_TRUE(added.empty());

    World world;
    World* saved = gWorldPtr;
    // Points at a local object, so the old pointer has to be put back before the test ends.
    gWorldPtr = &world;
    EXPECT_EQ(Run("/ai Tamsin"), Texts{});
    EXPECT_EQ(Run("/ai"), Texts{});
    EXPECT_EQ(Run("/ai Nobody"), Texts{"Unknown AI driver"});
    // The text returned by this hook is shown as it stands, and the driver is not requested.
    gLocalCommandServices.aiRefusal = [] { return "No path on this track"; };
    EXPECT_EQ(Run("/ai Tamsin"), Texts{"No path on this track"});
    // Removed again so that the last refusal can come from the full grid alone.
    gLocalCommandServices.aiRefusal = nullptr;
    PlayerRecord ai{};
    std::strcpy(ai.name, "Tamsin");
    ai.kind = LocalAI;
    ai.playerId = 3;
    ASSERT_GE(AddPlayerSlot(*gRace, ai), 0);
    // This world's grid holds one car: the race is full before the name is looked at.
    EXPECT_EQ(Run("/ai Tamsin"), Texts{"Race is full"});
    gWorldPtr = saved;
    // 4 is Tamsin by name and 7 the free driver picked for a bare /ai; the refused lines and the
    // one without a world requested nobody.
    EXPECT_EQ(added, (std::vector<int>{4, 7}));
}

TEST_F(LocalCommands, ViewsAndExternalPrograms) {
    std::vector<int> types;
    gLocalCommandServices.setViewType = [&](int t) { types.push_back(t); };
    EXPECT_EQ(Run("/view heli"), Texts{});
    EXPECT_EQ(Run("/view custom"), Texts{});
    EXPECT_EQ(Run("/view sideways"), Texts{"Parameter is not valid"});
    EXPECT_EQ(types, (std::vector<int>{1, 4}));

    float stored = 0;
    int marked = 0;
    // Supplies the current angle and its limits of 20 to 120; true says that there is a view to
    // change.
    gLocalCommandServices.fovLimits = [](float& current, float& low, float& high) {
        current = 90, low = 20, high = 120;
        return true;
    };
    gLocalCommandServices.setFov = [&](float v) { stored = v; };
    gLocalCommandServices.viewType = [] { return 4; };
    gLocalCommandServices.markCarViewsChanged = [&] { ++marked; };
    // A value out of range is not refused but brought to the nearest limit: 150 becomes 120.
    EXPECT_EQ(Run("/fov 150"), Texts{});
    EXPECT_FLOAT_EQ(stored, 120);
    EXPECT_EQ(Run("/fov 45.5"), Texts{});
    EXPECT_FLOAT_EQ(stored, 45.5f);
    EXPECT_EQ(marked, 2);

    std::vector<std::string> didiv;
    bool open = false;
    // Keeps the open flag that didivIsOpen reports, so each command sees the state the one before
    // it left.
    gLocalCommandServices.didivOpen = [&](int port) { didiv.push_back("open" + std::to_string(port)), open = true; };
    gLocalCommandServices.didivShutdown = [&] { didiv.push_back("shut"), open = false; };
    gLocalCommandServices.didivShowStatus = [&] { didiv.push_back("status"); };
    gLocalCommandServices.didivIsOpen = [&] { return open; };
    gLocalCommandServices.didivMessageOut = [&](const char* text) { didiv.push_back(std::string("out:") + text); };
    EXPECT_EQ(Run("/o hello"), Texts{"DiDiv is not open"});
    EXPECT_EQ(Run("/didiv 29999"), Texts{});
    EXPECT_EQ(Run("/o hello"), Texts{});
    // 70000 is no valid port, yet there is no refusal: the open connection is shut and the status
    // shown.
    EXPECT_EQ(Run("/didiv 70000"), Texts{});
    EXPECT_EQ(Run("/didiv"), Texts{});
    // By command: "/didiv 29999" opens and shows the status, "/o hello" sends, "/didiv 70000"
    // shuts and shows the status, and a bare "/didiv" shows the status only. The first "/o hello"
    // left no entry because nothing was open.
    EXPECT_EQ(didiv, (Texts{"open29999", "status", "out:hello", "shut", "status", "status"}));
}


// Each local word reaches the hook of its own, whatever the case it is typed in (two words sharing a handler
// must not swap, and the entry screen's words pass only while it is idle).
TEST_F(LocalCommands, EachWordReachesItsOwnHook) {
    CreateRace();
    std::strcpy(gConfig.selectedCar, "ORB");
    dir_.Write("data/colours/ORB_blue.col", "x");
    std::vector<std::string> calls;
    // All hooks write to one list, so a call to the wrong hook, an extra call or a wrong order
    // fails the comparison.
    auto log = [&](std::string text) { calls.push_back(std::move(text)); };
    bool entryIdle = true;
    // Captures the flag by reference, so setting it to false further down takes effect without a
    // new hook.
    gLocalCommandServices.entryScreenIdle = [&] { return entryIdle; };
    // With the setup screen idle, /join has to go to commandJoinRace.
    gLocalCommandServices.setupScreenIdle = [] { return true; };
    // With the garage open, /colour also calls selectGarageColours, which is how that word shows
    // up in the list.
    gLocalCommandServices.garageOpen = [] { return true; };
    gLocalCommandServices.didivIsOpen = [] { return true; };
    gLocalCommandServices.openSetupFromEntry = [&] { log("setup"); };
    gLocalCommandServices.requestReplay = [&](const char* name, int kind) { log("replay" + std::to_string(kind) + name); };
    gLocalCommandServices.commandReady = [&] { log("ready"); };
    gLocalCommandServices.commandCancel = [&] { log("cancel"); };
    gLocalCommandServices.commandJoinRace = [&] { log("join"); };
    // No case expects this text; it is there to expose a /join that takes the wrong way.
    gLocalCommandServices.joinRace = [&] { log("joinOutsideSetup"); };
    gLocalCommandServices.selectGarageColours = [&](const char* name) { log("garage:" + std::string(name)); };
    gLocalCommandServices.loadCarViews = [&] { log("loadViews"); };
    gLocalCommandServices.layoutScreens = [&] { log("layout"); };
    gLocalCommandServices.setViewType = [&](int type) { log("view" + std::to_string(type)); };
    gLocalCommandServices.setFunctionKeyMessage = [&](bool alt, int n, const char* text) {
        log(std::string(alt ? "alt" : "ctrl") + std::to_string(n) + ":" + text);
    };
    gLocalCommandServices.didivShowStatus = [&] { log("status"); };
    gLocalCommandServices.didivMessageOut = [&](const char* text) { log("out:" + std::string(text)); };
    struct Case {
        const char* line;
        Texts calls;
    } cases[] = {
        {"/view reload", {"loadViews", "layout"}},
        {"/View Driver", {"view3"}},
        {"/CTRLF 4 Pit", {"ctrl4:Pit"}},
        {"/AltF 5 Go", {"alt5:Go"}},
        {"/Colour blue", {"garage:blue"}},
        {"/Join", {"join"}},
        {"/DiDiv", {"status"}},
        {"/O hello", {"out:hello"}},
        {"/SP", {"setup"}},
        {"/Spr first", {"replay1first"}},
        {"/MPR second", {"replay2second"}},
        {"/Ready", {"ready"}},
        {"/CANCEL", {"cancel"}},
    };
    for (const Case& c : cases) {
        calls.clear();
        EXPECT_EQ(Run(c.line), Texts{}) << c.line;
        EXPECT_EQ(calls, c.calls) << c.line;
    }
    // None of these words was passed on to the host interpreter as well.
    EXPECT_TRUE(context_.hostLines.empty());
    entryIdle = false;
    calls.clear();
    for (const char* line : {"/SP", "/Mp 10.0.0.1 29999", "/spr first", "/mpr second"})
        EXPECT_EQ(Run(line), Texts{"Command is for entry screen only"}) << line;
    EXPECT_TRUE(calls.empty());
    // /mp has no hook here and would leave no entry in calls; its effect is the start mode, so
    // that is checked instead.
    EXPECT_NE(gMainLoop.startMode, StartJoin);
}

}  // namespace
