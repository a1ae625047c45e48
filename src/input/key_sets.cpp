// Key set files and the key-name tables.
#include "input/key_sets.h"

#include <strings.h>

#include <cstdio>

#include "core/binary_stream.h"
#include "core/config_keys.h"
#include "core/text_utils.h"
#include "core/translations.h"
#include "input/controls.h"
#include "platform/system/files.h"
#include "platform/window/sdl_key_table.h"

namespace {

// The save and load paths both pass this identifier and the version below, so the two constants
// must stay common to SaveKeySet and LoadKeySet.
constexpr char KeySetId[] = "QZTKBS";
constexpr int KeySetVersion = 0;

// The pointer to member lets one row serve both directions: SaveKeySet reads the setting through
// it and LoadKeySet assigns through it. The range is applied on loading only.
struct KeySetValue {
    float Config::*field;
    float minimum;
    float maximum;
};

// The order of the rows is the layout of the file: the floats are written and read back by
// position, with no names between them. Moving a row would load old files into the wrong settings.
constexpr KeySetValue KeySetValues[] = {
    {&Config::thrBrkRate, 2.0f, 10.0f},   {&Config::kbSteerRate, 0.0f, 1.0f},
    {&Config::kbReturnRate, 0.0f, 1.0f},  {&Config::kbFastMul, 1.0f, 3.0f},
    {&Config::kbSlowMul, 0.0f, 1.0f},     {&Config::kbLimitMul, 0.4f, 1.2f},
    {&Config::speedSteerReductionKb, 0.0f, 1.0f}, {&Config::halfReduceSpeedMSKb, 10.0f, 200.0f},
};
constexpr int KeySetValueCount = sizeof KeySetValues / sizeof KeySetValues[0];

struct KeyNameRow {
    int code;
    TextId text;
};

constexpr KeyNameRow DisplayNames[] = {
    {-1, TX_3a_oht_none}, {0, TX_3a_ass_zero},  {1, TX_3a_ass_mlft},   {2, TX_3a_ass_mrgt},
    {3, TX_3a_ass_mmid},  {4, TX_3a_ass_whup},  {5, TX_3a_ass_whdn},   {32, TX_3a_ass_spac},
    {256, TX_3a_ass_upar}, {257, TX_3a_ass_dnar}, {258, TX_3a_ass_rtar}, {259, TX_3a_ass_ltar},
    {260, TX_3a_ass_pgup}, {261, TX_3a_ass_pgdn},
};

struct CommandKey {
    const char* name;
    int code;
};

// Matched without regard to case by KeyNameToCode, so "ESC" and "esc" both give 27. No row has
// code 0, which leaves 0 free to mean an unknown name.
constexpr CommandKey CommandKeys[] = {
    {"F1", 112}, {"F2", 113}, {"F3", 114}, {"F4", 115}, {"F5", 116},  {"F6", 117},   {"F7", 118},  {"F8", 119},
    {"F9", 120}, {"F10", 121}, {"F11", 122}, {"F12", 123}, {"up", 38}, {"down", 40}, {"right", 39}, {"left", 37},
    {"less", 188}, {"more", 190}, {"space", 32}, {"enter", 13}, {"esc", 27}, {"tab", 9},
};

// Key sets are named by scripts and remote commands: only a plain file name becomes a path.
bool KeySetPath(const char* name, char* out, int size) {
    if (!name || !platform::IsSafeName(name) || !IsValidFileName(name)) return false;
    // snprintf returns the length the whole path needs, so a result of size or more means it was
    // cut off and is refused. With the callers' 128 bytes, the 14 fixed characters leave room for
    // a name of 113.
    const int n = std::snprintf(out, size, "data/misc/%s.kbs", name);
    return n > 0 && n < size;
}

bool IsLetterOrDigit(int code) { return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'); }

}  // namespace

int SaveKeySet(const char* name) {
    char path[128];
    if (!KeySetPath(name, path, sizeof path)) return 0;
    BinaryStream out;
    if (!out.Create(nullptr, path, KeySetId, KeySetVersion)) return 0;
    for (const KeySetValue& v : KeySetValues) out.WriteFloat(gConfig.*v.field);
    return out.Close() ? 1 : 0;
}

int LoadKeySet(const char* name) {
    char path[128];
    if (!KeySetPath(name, path, sizeof path)) return 0;
    BinaryStream in;
    int version = 0;
    if (!in.OpenRead(nullptr, path, KeySetId, version, KeySetVersion)) return 0;
    // Collected here first and copied to gConfig only after the whole file has read well, so a
    // short file cannot leave half of a set in force.
    float values[KeySetValueCount];
    for (int i = 0; i < KeySetValueCount; ++i)
        values[i] = in.ReadFloatClamped(KeySetValues[i].minimum, KeySetValues[i].maximum);
    if (!in.Ok()) return 0;
    for (int i = 0; i < KeySetValueCount; ++i) gConfig.*KeySetValues[i].field = values[i];
    return 1;
}

// Tries the translated table, then the keyboard's own name, then the bare character. Code 32 is
// found in the table and gets its text instead of a blank; code 65 falls through to "A".
void KeyCharToName(int code, char* out, int size) {
    if (size <= 0) return;
    for (const KeyNameRow& row : DisplayNames) {
        if (row.code == code) {
            std::snprintf(out, size, "%s", GetText(row.text));
            return;
        }
    }
    // Keys that type no character of their own code show the keyboard's name for them.
    if (!IsLetterOrDigit(code)) {
        const char* keyName = platform::KeyNameOfVirtualKey(code);
        if (keyName[0]) {
            std::snprintf(out, size, "%s", keyName);
            return;
        }
    }
    std::snprintf(out, size, "%c", code);
}

void ControlBindingName(int control, char* out, int size) {
    if (size <= 0) return;
    // Emptied before the range check, so a control number out of range gives an empty string and
    // not the caller's old text.
    out[0] = 0;
    if (control < 0 || control >= ButtonControlCount) return;
    const ButtonAssignment& a = gControls.buttons[control];
    // A negative button means none is assigned. The key is then named instead, and a key of -1
    // finds the "none" row of DisplayNames.
    if (gConfig.controlType == 1 && a.button >= 0) {
        std::snprintf(out, size_t(size), GetText(TX_3a_butt_num), int(a.button));
        return;
    }
    KeyCharToName(a.key, out, size);
}

int KeyNameToCode(const char* name) {
    if (!name) return 0;
    for (const CommandKey& row : CommandKeys)
        if (strcasecmp(row.name, name) == 0) return row.code;
    return 0;
}
