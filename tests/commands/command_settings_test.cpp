// The settings and controls commands: values clamped into their ranges, assignments by function name, the
// reserved keys, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "commands/command_interpreter.h"
#include "core/config_keys.h"
#include "core/translations.h"
#include "input/controls.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

// Runs settings and controls commands through the interpreter and then reads the globals they
// change, gConfig and gControls, or the key presses they simulate. Accepted values are checked
// against their limits, and refused lines must leave the globals as they were. Because those
// globals outlive a test, the fixture resets them on both sides of each one. The last test saves a
// key set to disk and loads it again.
struct KeyPress {
    int ctrl, shift, alt, key;
    bool operator==(const KeyPress&) const = default;
};

// Overrides just the calls these commands need; the base class has bodies for the others. Colours
// are dropped because only the texts are compared.
class SettingsContext : public CommandContext {
public:
    void ShowMessage(const char* text, uint32_t) override { messages.push_back(text); }
    void ShowMessageQuiet(const char*, uint32_t) override {}  // the echoed command line
    void SimulateKeyPress(int ctrl, int shift, int alt, int key) override {
        presses.push_back({ctrl, shift, alt, key});
    }
    std::vector<std::string> messages;
    std::vector<KeyPress> presses;
};

class SettingsTest : public ::testing::Test {
protected:
    SettingsTest() : folder_(dir_.Path()) {
        ResetTranslations();
        ResetConfig();
        ResetControls();
    }
    // Resets again on the way out, so tests elsewhere in the same program do not inherit changed
    // settings or key assignments.
    ~SettingsTest() override {
        ResetConfig();
        ResetControls();
    }
    void Run(const char* line, bool reply = false) { commands_.Execute(line, reply, CommandSource::LocalUser); }

    TempDir dir_;
    ScopedWorkingFolder folder_;
    SettingsContext context_;
    CommandInterpreter commands_{context_};
};

// Out-of-range numbers are moved to the nearest limit instead of being refused: a wheel turn of 45
// becomes 90 and 1000 becomes 900. A comma works as the decimal sign, so "80,5" is stored as 80.5,
// and command words match in either case.
TEST_F(SettingsTest, ValuesAreClampedIntoTheirRanges) {
    const struct {
        const char* line;
        // A function rather than a value, so the global is read after the command has run.
        std::function<float()> value;
        float expected;
    } cases[] = {
        {"/ff 250", [] { return gConfig.ffStrength; }, 200.0f},
        {"/ff 80,5", [] { return gConfig.ffStrength; }, 80.5f},
        {"/head_tilt 5", [] { return gConfig.tiltDpg; }, 2.0f},
        {"/head_tilt=0.5", [] { return gConfig.tiltDpg; }, 0.5f},
        {"/lateral_shift 0.05", [] { return gConfig.lspg; }, 0.05f},
        {"/forward_shift -1", [] { return gConfig.fspg; }, 0.0f},
        {"/vertical_shift 1", [] { return gConfig.vspg; }, 0.1f},
        {"/wheel_turn 45", [] { return gControls.settings.wheelTurn; }, 90.0f},
        {"/wheel_turn 1000", [] { return gControls.settings.wheelTurn; }, 900.0f},
        {"/WHEEL_TURN 540", [] { return gControls.settings.wheelTurn; }, 540.0f},
        {"/showmouse yes", [] { return float(gConfig.showMouse); }, 1.0f},
        {"/showmouse no", [] { return float(gConfig.showMouse); }, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Run(c.line);
        EXPECT_FLOAT_EQ(c.value(), c.expected);
    }
    // Values are clamped silently; no row may leave a message.
    EXPECT_TRUE(context_.messages.empty());
}

TEST_F(SettingsTest, RefusalsChangeNothing) {
    const struct {
        const char* line;
        const char* reply;
    } cases[] = {
        {"/ff", "This command needs a parameter"},
        {"/showmouse maybe", "Parameter is not valid"},
        {"/press nosuchkeyname", "Parameter is not valid"},
        {"/axis 2", "This command needs 2 parameters"},
        {"/axis 2 wheel", "Unknown axis function"},
        {"/invert 1 wheel", "Unknown axis function"},
        {"/button 3 nosuch", "Unknown button function"},
        {"/key q ctrl_f1", "Unknown key function"},  // keys only for the first 29 functions
        {"/key qq steer_left", "Parameter is not valid"},
        {"/key q", "This command needs 2 parameters"},
        {"/loadkb ../outside", "Could not load file"},
        {"/loadkb missing", "Could not load file"},
        {"/savekb ../outside", "Could not save file"},
    };
    // A full copy taken before the first refusal. The tables are compared with it once after the
    // loop, so a change made by any row would show.
    Controls before = gControls;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Uses reply mode so that each refusal can be read from Reply().
        Run(c.line, true);
        EXPECT_STREQ(commands_.Reply(), c.reply);
    }
    EXPECT_EQ(gConfig.showMouse, 0);
    EXPECT_EQ(std::memcmp(gControls.axes, before.axes, sizeof before.axes), 0);
    EXPECT_EQ(std::memcmp(gControls.buttons, before.buttons, sizeof before.buttons), 0);
    EXPECT_TRUE(context_.presses.empty());
}

// Numbers are clamped here too: axis 99 becomes 63 and -7 becomes -1, button 400 becomes 383, and
// invert turns 5 into 1 and -3 into 0. Function names match in either case.
TEST_F(SettingsTest, AxisInvertAndButtonAssignments) {
    Run("/axis 2 Steer");
    EXPECT_EQ(gControls.axes[AxSteer].axis, 2);
    Run("/axis 99 throttle");
    EXPECT_EQ(gControls.axes[AxThrottle].axis, 63);
    Run("/axis -7 throttle");
    EXPECT_EQ(gControls.axes[AxThrottle].axis, -1);
    Run("/invert 5 brake");
    EXPECT_EQ(gControls.axes[AxBrake].invert, 1);
    Run("/invert -3 brake");
    EXPECT_EQ(gControls.axes[AxBrake].invert, 0);
    Run("/button 400 horn");
    EXPECT_EQ(gControls.buttons[CtlHorn].button, 383);
    Run("/button 7 ALT_F12");
    // The twelve Alt function keys have consecutive indexes, so F12 lies 11 after the first.
    EXPECT_EQ(gControls.buttons[CtlAltF1 + 11].button, 7);
    EXPECT_TRUE(context_.messages.empty());
}

// A reserved key is refused with a message telling what the key already does, and the old
// assignment stays.
TEST_F(SettingsTest, ReservedKeysAreNotAssigned) {
    int16_t before = gControls.buttons[CtlSteerLeft].key;
    Run("/key t steer_left");
    EXPECT_EQ(context_.messages, std::vector<std::string>{"T - talk"});
    EXPECT_EQ(gControls.buttons[CtlSteerLeft].key, before);
    Run("/key q steer_left");
    EXPECT_EQ(gControls.buttons[CtlSteerLeft].key, 'Q');
    Run("/key 7 gear_7");
    EXPECT_EQ(gControls.buttons[CtlSeventh].key, '7');
    // Still one message, the one for T: successful assignments are silent.
    EXPECT_EQ(context_.messages.size(), 1u);
    // Only the mouse, space, digits, letters and the arrow and page keys can drive a control.
    Run("/key # steer_left");
    EXPECT_EQ(context_.messages.back(), "Parameter is not valid");
    EXPECT_EQ(gControls.buttons[CtlSteerLeft].key, 'Q');
}

// Each command sets one modifier flag or none, and letters reach the context in upper case
// whichever way they were typed.
TEST_F(SettingsTest, SimulatedKeys) {
    Run("/press q");
    Run("/ctrl 5");
    Run("/shift A");
    Run("/alt=x");
    EXPECT_EQ(context_.presses, (std::vector<KeyPress>{{0, 0, 0, 'Q'}, {1, 0, 0, '5'}, {0, 1, 0, 'A'},
                                                        {0, 0, 1, 'X'}}));
}

// One command serves two settings. With controlType 0 and steerKb 1 it changes the Kb value; with
// controlType 1 it reads and changes the Wm value. The starting 0.25 differs from the 0.5 typed,
// so a write to the wrong setting would be seen.
TEST_F(SettingsTest, SteeringReductionFollowsTheController) {
    gConfig.controlType = 0;
    gConfig.steerKb = 1;
    gConfig.speedSteerReductionWm = 0.25f;
    Run("/speedreduce 0.5");
    EXPECT_FLOAT_EQ(gConfig.speedSteerReductionKb, 0.5f);
    EXPECT_FLOAT_EQ(gConfig.speedSteerReductionWm, 0.25f);
    gConfig.controlType = 1;
    Run("/speedreduce");  // only shows the value
    Run("/reducehalf 5");
    // 5 lies below the range and is raised to 10, and the message shows the stored value, not the
    // typed one.
    EXPECT_FLOAT_EQ(gConfig.halfReduceSpeedMSWm, 10.0f);
    EXPECT_EQ(context_.messages,
              (std::vector<std::string>{"speedreduce=0.50", "speedreduce=0.25", "reducehalf=10.00"}));
}

TEST_F(SettingsTest, KeySetRoundTrip) {
    // Nothing reads this file; writing it makes the data/misc folder exist before the save.
    dir_.Write("data/misc/keep.txt", "");
    gConfig.kbSteerRate = 0.75f;
    Run("/savekb mine");
    // Changes the value between save and load, so 0.75 can come back only from the file.
    gConfig.kbSteerRate = 0.3f;
    Run("/loadkb mine");
    EXPECT_TRUE(context_.messages.empty());
    EXPECT_FLOAT_EQ(gConfig.kbSteerRate, 0.75f);
}

}  // namespace
