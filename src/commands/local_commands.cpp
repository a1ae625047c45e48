// The commands that act on this program's session: views, gears and function keys, car, setup, colour and player
// choice, spectating, joining and leaving, external programs, the entry and race setup screens and AI drivers.
#include "commands/local_commands.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "commands/command_interpreter.h"
#include "commands/command_parse.h"
#include "commands/host_commands.h"
#include "core/car_tables.h"
#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/player_profile.h"
#include "core/text_utils.h"
#include "interface/interface_subsystem.h"
#include "interface/text_flags.h"
#include "net/connection_table.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "platform/system/files.h"
#include "race/race.h"
#include "scene/scene_subsystem.h"
#include "world/world.h"

LocalCommandServices gLocalCommandServices;

namespace {

constexpr const char* kViewNames[] = {"fol", "heli", "cam", "driver", "custom"};
// A name may have at most 15 characters, which leaves the last byte for the zero.
constexpr int SetupNameLimit = 16;  // "Setup Name " and "Colours Name " with their terminating zero

// Runs a service hook, or returns the zero value of its result type when the hook is empty: false,
// 0, null or nothing. Arguments are taken by value, so a hook with reference parameters needs
// std::ref. Where a missing hook must not count as "no", test the hook itself, as ChooseCar does
// with carAllowed.
template <typename F, typename... A>
auto Call(const F& hook, A... args) {
    return hook ? hook(args...) : decltype(hook(args...))();
}

bool Dedicated() { return gMainLoop.dedicatedMode != DedicatedNone; }
// Also false when there is no race at all, so callers need no separate test of gRace.
bool LocalDriverInRace() { return gRace && FindLocalPlayer(*gRace) >= 0; }
bool Lesson() { return Call(gLocalCommandServices.lessonRunning); }

// The code of the selected car, or null.
const char* SelectedCarCode() {
    // The stored text may be a car code or a car name. It is tried as a code first; ChooseCar
    // stores names, which go through CarCodeFromName.
    if (CarIndexFromCode(gConfig.selectedCar) >= 0) return gConfig.selectedCar;
    return CarCodeFromName(gConfig.selectedCar);
}

// The gearbox kind of the local driver's car, else of the selected car.
int GearboxKind() {
    // The car being driven wins over the selected one, because the clutch aid has to suit the
    // gearbox in use.
    if (gRace) {
        const int local = FindLocalPlayer(*gRace);
        if (local >= 0) return GetCarControlCode(gRace->slots[local].carBlock.carName);
    }
    const int index = CarIndexFromCode(gConfig.selectedCar);
    return index >= 0 ? CarModels[index].controlCode : GetCarControlCode(gConfig.selectedCar);
}

}  // namespace

// One local command as its handler sees it: the word and parameter, and the replies in the line's mode.
struct CommandInterpreter::LocalCall {
    // The references and pointers are borrowed from the call to Local, so a LocalCall must not
    // outlive it. param must not be null: handlers read it directly and take an empty string as
    // "no parameter".
    CommandInterpreter& interpreter;
    CommandContext& context_;
    const char* word;
    const char* param;
    bool replyMode;

    bool Is(const char* name) const { return strcasecmp(word, name) == 0; }
    void ReportNumbered(int number, bool mode) { interpreter.ReportNumbered(number, mode); }
    void ReportText(const char* text) { interpreter.Report(Interface().Translate(text), replyMode); }
    // The translated text itself serves as the printf format, so a translation has to keep exactly
    // one %s. Translation comes before the name is put in, so that the lookup sees the fixed text.
    void ReportName(const char* format, const char* name) {
        char text[CommandReplySize + 32];
        std::snprintf(text, sizeof text, Interface().Translate(format), name);
        interpreter.Report(text, replyMode);
    }

    // The commands, false when the word goes on to the host command interpreter after all.
    bool SetView();
    bool SetFov();
    bool HideTexts();
    bool SetShifter();
    bool SetAutoClutch();
    bool SetFunctionKeyMessage();
    bool ChooseCar();
    bool ChooseSetupOrColour();
    bool ChoosePlayer();
    bool Spectate();
    bool JoinRace();
    bool LeaveHost();
    bool DiDivPort();
    bool DiDivOut();
    bool OpenSinglePlayer();
    bool ConnectToHost();
    bool OpenReplay();
    bool AddAI();
    bool ReadyOrCancel();
};

namespace {

using LocalCall = CommandInterpreter::LocalCall;

// The local commands, matched by word (any case); the entry screen's own commands are refused while it is not
// idle.
struct LocalCommand {
    const char* word;
    // Two words may share a handler, which then tells them apart with Is, as "setup" and "colour"
    // do.
    bool (LocalCall::*handler)();
    bool entryScreenOnly;
};

// A new command needs a handler declared in LocalCall and a row here. Words are compared whole, so
// "sp", "spr" and "spec" do not clash and the order of rows has no effect.
const LocalCommand kLocalCommands[] = {
    {"view", &LocalCall::SetView, false},
    {"fov", &LocalCall::SetFov, false},
    {"hidetext", &LocalCall::HideTexts, false},
    {"shifter", &LocalCall::SetShifter, false},
    {"autoclutch", &LocalCall::SetAutoClutch, false},
    {"ctrlf", &LocalCall::SetFunctionKeyMessage, false},
    {"altf", &LocalCall::SetFunctionKeyMessage, false},
    {"car", &LocalCall::ChooseCar, false},
    {"setup", &LocalCall::ChooseSetupOrColour, false},
    {"colour", &LocalCall::ChooseSetupOrColour, false},
    {"player", &LocalCall::ChoosePlayer, false},
    {"spec", &LocalCall::Spectate, false},
    {"join", &LocalCall::JoinRace, false},
    {"leave", &LocalCall::LeaveHost, false},
    {"didiv", &LocalCall::DiDivPort, false},
    {"o", &LocalCall::DiDivOut, false},
    {"sp", &LocalCall::OpenSinglePlayer, true},
    {"mp", &LocalCall::ConnectToHost, true},
    {"spr", &LocalCall::OpenReplay, true},
    {"mpr", &LocalCall::OpenReplay, true},
    {"ai", &LocalCall::AddAI, false},
    {"ready", &LocalCall::ReadyOrCancel, false},
    {"cancel", &LocalCall::ReadyOrCancel, false},
};

}  // namespace

// True means the line has been dealt with, even if only by a refusal; false hands it to the host
// command interpreter. A handler's own result is passed on, so a word in the table can still go to
// the host.
bool CommandInterpreter::Local(const char* line, const char* word, const char* param, bool replyMode,
                               CommandSource source) {
    (void)line;
    (void)source;
    LocalCall call{*this, context_, word, param, replyMode};
    for (const LocalCommand& command : kLocalCommands) {
        if (!call.Is(command.word)) continue;
        // The screen test comes before the handler, so those handlers need not repeat it. The
        // comma form used here and below sends the reply and then returns true.
        if (command.entryScreenOnly && !Call(gLocalCommandServices.entryScreenIdle))
            return call.ReportText("Command is for entry screen only"), true;
        return (call.*command.handler)();
    }
    return false;
}

bool CommandInterpreter::LocalCall::SetView() {
    // "save" and "reload" are tested before the view names, so neither word can be used as a name
    // in kViewNames.
    if (strcasecmp(param, "save") == 0) {
        Scene().SaveCarViews();
    } else if (strcasecmp(param, "reload") == 0) {
        // The views are loaded before the layout runs, so that the screens are laid out from the
        // reloaded values.
        Call(gLocalCommandServices.loadCarViews);
        Call(gLocalCommandServices.layoutScreens);
    } else {
        // The position in kViewNames is the type number passed on: "fol" gives 0 and "custom"
        // gives 4. Reordering the list would change which view each word selects.
        int type = -1;
        for (int i = 0; i < 5; ++i)
            if (strcasecmp(param, kViewNames[i]) == 0) type = i;
        if (type < 0) {
            ReportNumbered(47, replyMode);
            return true;
        }
        Call(gLocalCommandServices.setViewType, type);
    }
    return true;
}

bool CommandInterpreter::LocalCall::SetFov() {
    float current = 0, low = 0, high = 0;
    // The limits come back through std::ref, since Call would otherwise pass copies. If the hook
    // is empty or returns false, the command ends without a reply.
    if (!Call(gLocalCommandServices.fovLimits, std::ref(current), std::ref(low), std::ref(high))) return true;
    float degrees = ParseFloat(param);
    // An out-of-range value is moved to the nearest limit and not refused: with limits 10 and 100,
    // 150 becomes 100 and 5 becomes 10.
    degrees = degrees < low ? low : degrees > high ? high : degrees;
    Call(gLocalCommandServices.setFov, degrees);  // stored, shown and the screens laid out again
    // Type 4 is "custom" in kViewNames; for the other types the car views are not marked as
    // changed.
    if (Call(gLocalCommandServices.viewType) == 4) Call(gLocalCommandServices.markCarViewsChanged);
    return true;
}

bool CommandInterpreter::LocalCall::HideTexts() {
    // "yes" clears both flags, while "no" sets showTexts and leaves hidden as it is.
    if (strcasecmp(param, "yes") == 0) {
        gInterfaceTextFlags.showTexts = 0;
        gInterfaceTextFlags.hidden = 0;
    } else if (strcasecmp(param, "no") == 0) {
        gInterfaceTextFlags.showTexts = 1;
    } else {
        ReportNumbered(47, replyMode);
    }
    return true;
}

bool CommandInterpreter::LocalCall::SetShifter() {
    static const char* const kModes[] = {"auto", "sequential", "shifter"};
    // The position in kModes is the stored mode: 0 auto, 1 sequential, 2 shifter. SetAutoClutch
    // relies on 2 being the shifter.
    int mode = -1;
    for (int i = 0; i < 3; ++i)
        if (strcasecmp(param, kModes[i]) == 0) mode = i;
    if (mode < 0) {
        ReportNumbered(47, replyMode);
        return true;
    }
    // With control type 1, gearShift[0] keeps the three-way mode. Other control types keep only
    // automatic on or off in gearShift[1], so "auto" stores 1 there and both "sequential" and
    // "shifter" store 0.
    if (gConfig.controlType == 1)
        gProfile.gearShift[0] = static_cast<uint8_t>(mode);
    else
        gProfile.gearShift[1] = mode == 0 ? 1 : 0;
    Call(gLocalCommandServices.markLocalPlayerChanged);
    return true;
}

bool CommandInterpreter::LocalCall::SetAutoClutch() {
    // The aid that applies to the gearbox: H-shifter, H-pattern used sequentially, or sequential.
    const int kind = GearboxKind();
    // The value is an index into gearShift, and -1 means that the gearbox has no clutch aid to
    // set. Example: with control type 1 and "shifter" chosen, gearShift[0] is 2, so a car of kind
    // 1 uses entry 2; after "sequential" it uses entry 3. Kinds 2 to 4 use entry 4.
    int aid = -1;
    if (kind == 1)
        aid = gConfig.controlType == 1 && gProfile.gearShift[0] > 1 ? 2 : 3;
    else if (kind >= 2 && kind <= 4)
        aid = 4;
    // Any number other than 0 switches the aid on and is stored as 1.
    if (aid >= 0) gProfile.gearShift[aid] = ParseInt(param) != 0 ? 1 : 0;
    Call(gLocalCommandServices.markLocalPlayerChanged);
    return true;
}

bool CommandInterpreter::LocalCall::SetFunctionKeyMessage() {
    int number = 0;
    char text[64];
    // The parser returns 0 on success, otherwise the number of the reply to give.
    if (int refusal = ParseNumberAndText(param, number, text, sizeof text)) {
        ReportNumbered(refusal, replyMode);
        return true;
    }
    if (number < 1 || number > 12) {
        ReportNumbered(47, replyMode);
        return true;
    }
    // "ctrlf" and "altf" share this handler, and the first argument says which set of keys is
    // meant.
    Call(gLocalCommandServices.setFunctionKeyMessage, Is("altf"), number, static_cast<const char*>(text));
    return true;
}

bool CommandInterpreter::LocalCall::ChooseCar() {
    // The car cannot be changed while the local driver is in the race; the driver has to leave it
    // first.
    if (LocalDriverInRace()) return ReportText("Driver already in race"), true;
    const int index = CarIndexFromCode(param);
    // A code has exactly three characters, and it must also be in the car table. Both tests come
    // before index is used on CarModels.
    if (std::strlen(param) != 3 || index < 0) return ReportNumbered(44, replyMode), true;
    // Without the hook there is no restriction. Call would return false here and so refuse the
    // car.
    const bool allowed = !gLocalCommandServices.carAllowed || gLocalCommandServices.carAllowed(index);
    if (!allowed) {
        // In reply mode the refusal goes back as a reply; otherwise it is shown as a message in
        // the error colour.
        if (replyMode) {
            ReportName("Not allowed : %s", param);
        } else {
            char text[128];
            std::snprintf(text, sizeof text, Interface().Translate("This host does not allow you to drive the %s"),
                          param);
            context_.ShowMessage(text, ErrorColour);
        }
        return true;
    }
    const char* selected = SelectedCarCode();
    // Choosing the same car again stops here, so the chosen setup and colours are kept.
    if (selected && strcasecmp(selected, param) == 0) return true;
    // "Selected Car " holds the car's name: the grid and the car list look cars up by it.
    CopyFixedText(gConfig.selectedCar, CarModels[index].name, sizeof gConfig.selectedCar);
    // Setup and colour files belong to one car, as their names start with its code, so a new car
    // drops both choices.
    gConfig.setupIndex = gConfig.coloursIndex = 0;
    gConfig.setupName[0] = gConfig.coloursName[0] = 0;
    if (Call(gLocalCommandServices.setupScreenIdle)) Call(gLocalCommandServices.clearSetupSelection);
    return true;
}

bool CommandInterpreter::LocalCall::ChooseSetupOrColour() {
    const bool setup = Is("setup");
    if (LocalDriverInRace()) return ReportText("Driver already in race"), true;
    if (std::strlen(param) >= SetupNameLimit) return ReportText("Name is too long"), true;
    // The code is needed for the file name, so a car must be selected before a setup or colour can
    // be.
    const char* code = SelectedCarCode();
    if (!code) return ReportNumbered(44, replyMode), true;
    // The name becomes part of a path: a plain name only, kept inside its folder.
    char path[96];
    // For car code ABC and the name "wet", this gives data/setups/ABC_wet.set, or
    // data/colours/ABC_wet.col for a colour.
    std::snprintf(path, sizeof path, setup ? "data/setups/%s_%s.set" : "data/colours/%s_%s.col", code, param);
    // The name is checked first, and the path is only looked up if it passes. Both failures give
    // the same reply.
    if (!platform::IsSafeName(param, SetupNameLimit) || !platform::IsRegularFile(platform::ResolvePath(path)))
        return ReportText(setup ? "Setup was not found" : "Colour was not found"), true;
    if (setup) {
        // Index -1 goes with a choice made by name, whereas ChooseCar resets to index 0 and an
        // empty name.
        gConfig.setupIndex = -1;
        CopyFixedText(gConfig.setupName, param, sizeof gConfig.setupName);
    } else {
        // While the garage is open it receives the colour choice itself, and the config and the
        // current car choice are not changed here.
        if (Call(gLocalCommandServices.garageOpen)) {
            Call(gLocalCommandServices.selectGarageColours, param);
            return true;
        }
        gConfig.coloursIndex = -1;
        CopyFixedText(gConfig.coloursName, param, sizeof gConfig.coloursName);
        // The current car choice holds its own copy of the colours, so it is updated along with
        // the config. Null means there is none to update.
        if (PlayerCarChoice* choice = GetCurrentCarChoice()) {
            choice->coloursIndex = -1;
            CopyFixedText(choice->skinName, param, sizeof choice->skinName);
        }
    }
    if (Call(gLocalCommandServices.setupScreenIdle)) Call(gLocalCommandServices.clearSetupSelection);
    return true;
}

bool CommandInterpreter::LocalCall::ChoosePlayer() {
    // The name must be shorter than the field so that its terminating zero fits, and the profile
    // must exist before anything is saved or changed.
    if (std::strlen(param) >= sizeof gConfig.plyName || !PlayerProfileExists(param))
        return ReportText("Driver not found"), true;
    // The outgoing driver is saved while plyName still holds that driver's name.
    SavePlayerProfile();
    char old[sizeof gConfig.plyName];
    std::memcpy(old, gConfig.plyName, sizeof old);
    // LoadPlayerProfile is given no name, so the new one must be in the config before the call.
    // The old name is kept to be put back if loading fails.
    CopyFixedText(gConfig.plyName, param, sizeof gConfig.plyName);
    if (LoadPlayerProfile(false)) {
        Call(gLocalCommandServices.sendPlayerChanges);
        return true;
    }
    std::memcpy(gConfig.plyName, old, sizeof old);
    // The path is built from the requested name, because plyName already holds the old one again.
    char path[96] = {};
    ProfilePath(param, path, sizeof path);
    if (replyMode)
        ReportName("Can't open : %s", param);
    else
        context_.ShowLoadError(path);
    return true;
}

bool CommandInterpreter::LocalCall::Spectate() {
    // The line also goes to the host interpreter at the end, when the given name matches no human
    // player.
    if (!gRace || Lesson()) return false;
    // With no name, the local driver is the one who goes to spectate.
    if (!*param) {
        if (Dedicated()) return ReportText("Command is not for dedicated host"), true;
        const int local = FindLocalPlayer(*gRace);
        if (local < 0) return ReportText("Driver is not in race"), true;
        SpectatePlayer(gRace->slots[local].record.playerId, false);
        return true;
    }
    for (int i = 0; i < gRace->playerCount; ++i) {
        const PlayerRecord& r = gRace->slots[i].record;
        // AI drivers are passed over. The comparison ignores case and is bounded by the size of
        // the name field, and the first match is taken.
        if ((r.kind == LocalHuman || r.kind == RemoteHuman) && strncasecmp(r.name, param, PlayerNameSize) == 0) {
            SpectatePlayer(r.playerId, false);
            return true;
        }
    }
    return false;
}

bool CommandInterpreter::LocalCall::JoinRace() {
    // "join" with a parameter is not the local command and goes on to the host interpreter.
    if (*param || Lesson()) return false;
    if (Dedicated()) return ReportText("Command is not for dedicated host"), true;
    // gRace is tested here first, since IsRaceFull needs a race to look at.
    if (!gRace || IsRaceFull(*gRace)) return ReportNumbered(35, replyMode), true;
    if (!SelectedCarCode()) return ReportText("No car selected"), true;
    if (LocalDriverInRace()) return ReportText("Driver already in race"), true;
    // From an idle setup screen, joining goes through that screen's own command; otherwise the
    // general join hook is used.
    if (Call(gLocalCommandServices.setupScreenIdle))
        Call(gLocalCommandServices.commandJoinRace);
    else
        Call(gLocalCommandServices.joinRace);
    return true;
}

bool CommandInterpreter::LocalCall::LeaveHost() {
    if (!gRace || *param) return false;
    if (Dedicated()) return ReportText("Command is not for dedicated host"), true;
    // Only a guest can leave this way: there must be a network state, and this program must not be
    // the host.
    if (!gNet || gNet->hostFlag) return ReportText("Command is for multiplayer guests"), true;
    GuestDisconnect();
    return true;
}

bool CommandInterpreter::LocalCall::DiDivPort() {
    // No parameter only shows the status. A number from 1 to 65535 opens that port, and anything
    // else, such as "0" or "70000", shuts the link down.
    if (*param) {
        const int port = ParseInt(param);
        bool digits = true;
        // Each character must be a digit, so "30000x" or "-1" counts as a request to shut down,
        // whatever ParseInt makes of it.
        for (const char* c = param; *c; ++c) digits = digits && std::isdigit(static_cast<unsigned char>(*c));
        if (digits && port >= 1 && port <= 65535)
            Call(gLocalCommandServices.didivOpen, port);
        else
            Call(gLocalCommandServices.didivShutdown);
    }
    // Shown last, so that it reports the state after the open or shutdown.
    Call(gLocalCommandServices.didivShowStatus);
    return true;
}

bool CommandInterpreter::LocalCall::DiDivOut() {
    if (!Call(gLocalCommandServices.didivIsOpen)) return ReportText("DiDiv is not open"), true;
    Call(gLocalCommandServices.didivMessageOut, param);
    return true;
}

bool CommandInterpreter::LocalCall::OpenSinglePlayer() {
    Call(gLocalCommandServices.openSetupFromEntry);
    return true;
}

bool CommandInterpreter::LocalCall::ConnectToHost() {
    if (!*param) return ReportNumbered(40, replyMode), true;
    // The parameter is an address, one or more spaces, then a port; text after a space that
    // follows the port is ignored.
    const size_t addressLength = std::strcspn(param, " ");
    char address[16] = {};
    // A dotted IPv4 address takes 7 characters with one digit in each part and 15 with three,
    // which fits the 16-byte buffer with its zero.
    if (addressLength < 7 || addressLength > 15) return ReportNumbered(47, replyMode), true;
    std::memcpy(address, param, addressLength);
    if (!IsPrivateAddress(address)) return ReportNumbered(47, replyMode), true;
    const char* port = param + addressLength;
    while (*port == ' ') ++port;
    if (!*port) return ReportNumbered(42, replyMode), true;
    const size_t portLength = std::strcspn(port, " ");
    // The highest port number, 65535, has five digits; portText has room for them and the zero.
    if (portLength > 5) return ReportNumbered(47, replyMode), true;
    // The config is written only after the checks above have passed, so a refused command leaves
    // the previous host settings as they were.
    CopyFixedText(gConfig.serverIp, address, sizeof gConfig.serverIp);
    char portText[8] = {};
    std::memcpy(portText, port, portLength);
    CopyFixedText(gConfig.serverPort, portText, sizeof gConfig.serverPort);
    gConfig.windowedLink = 0;
    gConfig.addressName = 0;
    // No connection is made here; the start mode tells the main loop to join with the settings
    // just stored.
    gMainLoop.startMode = StartJoin;
    return true;
}

bool CommandInterpreter::LocalCall::OpenReplay() {
    if (!platform::IsSafeName(param, 64)) return ReportNumbered(47, replyMode), true;
    // Both words use this handler: "spr" asks for kind 1 and "mpr" for kind 2.
    Call(gLocalCommandServices.requestReplay, param, Is("spr") ? 1 : 2);
    return true;
}

bool CommandInterpreter::LocalCall::AddAI() {
    if (Lesson()) return false;
    if (Dedicated()) return ReportText("Command is not for dedicated host"), true;
    if (!gRace || IsRaceFull(*gRace)) return ReportNumbered(35, replyMode), true;
    const char* code = SelectedCarCode();
    if (!code) return ReportText("No car selected"), true;
    // As in ChooseCar, a missing hook means that any car is allowed. AI drivers are held to the
    // same rule as the local driver's own choice.
    if (gLocalCommandServices.carAllowed && !gLocalCommandServices.carAllowed(CarIndexFromCode(code))) {
        ReportName("Not allowed : %s", code);
        return true;
    }
    // This test and the next end the command without a reply, while aiRefusal supplies a text to
    // show.
    if (Call(gLocalCommandServices.trackChanging)) return true;
    if (Call(gLocalCommandServices.hotLapMode) || !gWorldPtr) return true;
    if (const char* reason = Call(gLocalCommandServices.aiRefusal)) return ReportText(reason), true;
    int index = -1;
    if (*param) {
        // A named driver must be a known AI name that no one in the race is using. Without a name
        // the next free one is picked, and if none is free the command ends quietly.
        index = gLocalCommandServices.aiNameIndex ? gLocalCommandServices.aiNameIndex(param) : -1;
        if (index < 0) return ReportText("Unknown AI driver"), true;
        if (IsPlayerNameTaken(*gRace, param)) return ReportText("Driver already in race"), true;
    } else {
        index = gLocalCommandServices.pickNextFreeAI ? gLocalCommandServices.pickNextFreeAI() : -1;
        if (index < 0) return true;
    }
    Call(gLocalCommandServices.requestAddAI, index);
    return true;
}

bool CommandInterpreter::LocalCall::ReadyOrCancel() {
    // Without a setup screen the hook is empty and reads as not idle, so both words are refused
    // with this text.
    if (!Call(gLocalCommandServices.setupScreenIdle)) return ReportText("Command is for race setup screen"), true;
    if (Dedicated()) return ReportText("Command is not for dedicated host"), true;
    Call(Is("ready") ? gLocalCommandServices.commandReady : gLocalCommandServices.commandCancel);
    return true;
}
