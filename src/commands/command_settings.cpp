// The commands that change settings and controls: force feedback, head movement, wheel turn, simulated keys,
// axis, button and key assignments, the mouse, steering reduction and key sets.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "commands/command_interpreter.h"
#include "commands/command_parse.h"
#include "core/config_keys.h"
#include "core/text_utils.h"
#include "input/controls.h"
#include "input/key_sets.h"
#include "interface/interface_subsystem.h"

namespace {

// The position of a name is the function index handed to AssignAxis and used on gControls.axes, so
// the order matters. A count raised without a new name would leave a null pointer for strcasecmp.
const char* const kAxisFunctions[AxisControlCount] = {
    "steer", "combined", "throttle", "brake", "lookh", "lookp", "lookr", "clutch", "handbrake", "shiftx", "shifty",
};

// Positions are function indexes here too, for AssignButton and AssignKey. The names that a key
// may take come first, because "key" searches just the first KeyControlCount entries; a name
// inserted among them has to raise that count.
const char* const kControlFunctions[ButtonControlCount] = {
    "steer_left", "steer_right", "steer_fast", "steer_slow", "throttle", "brake", "shift_up", "shift_down",
    "clutch", "handbrake", "left_view", "right_view", "rear_view", "horn", "flash", "reset", "pit_speed",
    "tc_disable", "ignition", "zoom_in", "zoom_out", "reverse", "gear_1", "gear_2", "gear_3", "gear_4",
    "gear_5", "gear_6", "gear_7", "ctrl_f1", "ctrl_f2", "ctrl_f3", "ctrl_f4", "ctrl_f5", "ctrl_f6", "ctrl_f7",
    "ctrl_f8", "ctrl_f9", "ctrl_f10", "ctrl_f11", "ctrl_f12", "alt_f1", "alt_f2", "alt_f3", "alt_f4", "alt_f5",
    "alt_f6", "alt_f7", "alt_f8", "alt_f9", "alt_f10", "alt_f11", "alt_f12",
};
constexpr int KeyControlCount = 29;  // steer_left .. gear_7

// Keys the program keeps for itself, with the text that says what they do.
const struct {
    // Letters are stored in upper case because ParseCharAndText has already raised the typed
    // character when it is compared with these.
    char key;
    const char* text;
} kReservedKeys[] = {
    {'1', "1 - watch replay"}, {'2', "2 - save replay"}, {'4', "4 - show racing line"},
    {',', ", - less force"},   {'.', ". - more force"},  {9, "TAB - next car"},
    {27, "HOME - own car"},    {'T', "T - talk"},        {'P', "P - pause"},
    {'H', "H - history"},      {'V', "V - view"},        {'F', "F - forces"},
    {'N', "N - names"},
};

// Keys a control may take: the mouse, space, digits, letters, and the arrow and page keys.
bool IsAssignableKey(int code) {
    return code <= 5 || code == 32 || (code >= 48 && code <= 57) || (code >= 65 && code <= 90) ||
           (code >= 256 && code <= 261);
}

// Zero-based, unlike the classifiers of command words: 0 is a valid function, so callers test for
// a negative result.
int FindName(const char* name, const char* const* names, int count) {
    for (int i = 0; i < count; ++i)
        if (strcasecmp(name, names[i]) == 0) return i;
    return -1;
}

float Clamp(float v, float low, float high) { return v < low ? low : v > high ? high : v; }
int Clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

}  // namespace

// The number comes before the name, as in "3 brake". The refusal is reported here, so a caller
// that gets -1 just returns, and must do so before using the result as an index.
int CommandInterpreter::ParseAssignment(const char* param, int& number, const char* const* names, int count,
                                        const char* unknownText, bool replyMode) {
    char name[16];
    // 16 bytes hold the longest name of both tables, "steer_right" with 11 characters.
    if (int error = ParseNumberAndText(param, number, name, sizeof name)) {
        ReportNumbered(error, replyMode);
        return -1;
    }
    int function = FindName(name, names, count);
    if (function < 0) Report(Interface().Translate(unknownText), replyMode);
    return function;
}

// Numbers outside a setting's range are pulled to the nearest limit instead of refused, so "ff"
// with 250 stores 200. A word that matches no branch changes nothing.
void CommandInterpreter::Setting(const char* word, const char* param, bool replyMode) {
    // An exact comparison is enough because word is the table's own spelling, not the typed one.
    auto is = [word](const char* w) { return std::strcmp(word, w) == 0; };
    Config& cfg = gConfig;

    if (is("ff")) {
        cfg.ffStrength = Clamp(ParseFloat(param), 0.0f, 200.0f);
    } else if (is("head_tilt")) {
        cfg.tiltDpg = Clamp(ParseFloat(param), 0.0f, 2.0f);
    } else if (is("lateral_shift") || is("forward_shift") || is("vertical_shift")) {
        float& target = is("lateral_shift") ? cfg.lspg : is("forward_shift") ? cfg.fspg : cfg.vspg;
        target = Clamp(ParseFloat(param), 0.0f, 0.1f);
    } else if (is("wheel_turn")) {
        gControls.settings.wheelTurn = Clamp(ParseFloat(param), 90.0f, 900.0f);
    } else if (is("press") || is("ctrl") || is("shift") || is("alt")) {
        int key;
        // A single character is its own key code, with a to z raised to upper case ('a' 97 becomes
        // 65). The unsigned cast keeps characters above 127 from turning negative. Longer or empty
        // text is looked up as a key name, where 0 means unknown.
        if (std::strlen(param) == 1) {
            key = param[0] >= 'a' && param[0] <= 'z' ? param[0] - 32 : static_cast<unsigned char>(param[0]);
        } else {
            key = KeyNameToCode(param);
            if (!key) {
                ReportNumbered(47, replyMode);
                return;
            }
        }
        // With "press" all three modifiers are false; the other words set exactly one.
        context_.SimulateKeyPress(is("ctrl"), is("shift"), is("alt"), key);
    } else if (is("axis") || is("invert")) {
        int number = 0;
        int function =
            ParseAssignment(param, number, kAxisFunctions, AxisControlCount, "Unknown axis function", replyMode);
        if (function < 0) return;
        if (is("axis"))
            AssignAxis(function, Clamp(number, -1, 63));
        else
            gControls.axes[function].invert = static_cast<uint16_t>(Clamp(number, 0, 1));
    } else if (is("button")) {
        int number = 0;
        int function = ParseAssignment(param, number, kControlFunctions, ButtonControlCount,
                                       "Unknown button function", replyMode);
        if (function < 0) return;
        // A number out of range is still assigned after clamping: "500 horn" gives button 383 to
        // function 13.
        AssignButton(function, Clamp(number, -1, 383));
    } else if (is("key")) {
        char key = 0;
        // ParseCharAndText fills 16 bytes whatever it finds, so this array must not be smaller.
        char name[16];
        if (int error = ParseCharAndText(param, key, name)) {
            ReportNumbered(error, replyMode);
            return;
        }
        // The shorter count makes "ctrl_f1" an unknown function here, although "button" accepts
        // it.
        int function = FindName(name, kControlFunctions, KeyControlCount);
        if (function < 0) {
            Report(Interface().Translate("Unknown key function"), replyMode);
            return;
        }
        // Tested before the general key check so that the user reads what the key is for. A comma,
        // for example, is not assignable anyway, but gets its own text here instead of 47. "h
        // horn" is refused with the text for H, while "a horn" passes and assigns code 65 to
        // function 13.
        for (const auto& reserved : kReservedKeys)
            if (reserved.key == key) {
                Report(Interface().Translate(reserved.text), replyMode);
                return;
            }
        if (!IsAssignableKey(static_cast<unsigned char>(key))) {
            ReportNumbered(47, replyMode);
            return;
        }
        AssignKey(function, static_cast<unsigned char>(key));
    } else if (is("showmouse")) {
        // Anything but yes or no, an empty parameter included, is refused and leaves the setting
        // as it was.
        if (strcasecmp(param, "yes") == 0)
            cfg.showMouse = 1;
        else if (strcasecmp(param, "no") == 0)
            cfg.showMouse = 0;
        else
            ReportNumbered(47, replyMode);
    } else if (is("speedreduce") || is("reducehalf")) {
        // Each of the two settings has a separate value for keyboard steering; which one is read
        // and changed depends on the control type in use now.
        bool keyboard = cfg.controlType == 0 && cfg.steerKb != 0;
        bool reduce = is("speedreduce");
        float& target = reduce ? (keyboard ? cfg.speedSteerReductionKb : cfg.speedSteerReductionWm)
                               : (keyboard ? cfg.halfReduceSpeedMSKb : cfg.halfReduceSpeedMSWm);
        // Without a parameter the value is only shown. With one, the message shows what was stored
        // after clamping: "speedreduce" with 1.5 reports 1.00.
        if (*param) target = reduce ? Clamp(ParseFloat(param), 0.0f, 1.0f) : Clamp(ParseFloat(param), 10.0f, 200.0f);
        char text[64];
        // The translated text serves as the format, so each translation must keep exactly one
        // floating-point conversion.
        std::snprintf(text, sizeof text, Interface().Translate(reduce ? "speedreduce=%.2f" : "reducehalf=%.2f"),
                      static_cast<double>(target));
        context_.ShowMessage(text, NoticeColour);
    } else if (is("loadkb")) {
        if (!LoadKeySet(param)) ReportNumbered(53, replyMode);
    } else if (is("savekb")) {
        if (!SaveKeySet(param)) ReportNumbered(54, replyMode);
    }
}
