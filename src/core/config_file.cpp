/*
 * Turns key and value text into gConfig and back again. Incoming text is scanned one character at
 * a time through a small sliding window; when the window ends with a key of the table, the reader
 * for that key's kind takes its value from the same cursor. Loading has a fixed order: defaults,
 * then the file's values, then the rules that repair or derive settings. Values that cannot be
 * judged until the whole file is read wait in a scratch record for those rules. Saving walks the
 * same key table, and the update file goes through the same scanner with a table of its own.
 */
#include "core/config_file.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/startup_log.h"
#include "core/text_utils.h"
#include "platform/system/files.h"

ConfigServices gConfigServices;

void ResetConfigServices() { gConfigServices = ConfigServices{}; }

// Once full, the window drops its oldest character, so it holds the last Size characters; a key
// longer than Size could not match.
void KeyWindow::Push(char c) {
    if (count == Size) {
        std::memmove(chars, chars + 1, Size - 1);
        --count;
    }
    chars[count++] = c;
}

bool KeyWindow::EndsWith(const char* text) const {
    int n = static_cast<int>(std::strlen(text));
    // An empty key text has to be refused, since comparing zero bytes would succeed at every
    // position.
    if (n == 0 || n > count) return false;
    return std::memcmp(chars + count - n, text, n) == 0;
}

int MatchCfgKey(const KeyWindow& window, const CfgKey* keys, int count) {
    // Keys must end with a blank: this test rejects every other position before the table is
    // searched.
    if (window.count == 0 || window.chars[window.count - 1] != ' ') return count;
    for (int i = 0; i < count; ++i) {
        // The first match in table order wins. If a table held both "LOD " and "Main LOD ", the
        // longer one would have to come first to be found.
        if (window.EndsWith(keys[i].text)) return i;
    }
    return count;
}

namespace {

constexpr int EndOfText = -1;

// Characters of a key file held in memory.
struct CfgReader {
    const char* p;
    const char* end;
    // The unsigned cast keeps bytes 128 to 255 positive, so the byte 0xFF is not taken for
    // EndOfText (-1). At the end the cursor stays put, so further calls are harmless.
    int Get() { return p < end ? static_cast<unsigned char>(*p++) : EndOfText; }
    int Peek(size_t ahead = 0) const {
        return p + ahead < end ? static_cast<unsigned char>(p[ahead]) : EndOfText;
    }
    void SkipBlanks() {
        while (Peek() == ' ' || Peek() == '\t') ++p;
    }
};

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// The rest of the line into buffer[size + 1]: control characters dropped, characters past size skipped.
// Returns what ended the line: '\r', '\n', 0 or EndOfText.
int ReadCfgString(CfgReader& in, char* buffer, int size) {
    // Clearing size + 1 bytes terminates the result at any length; the caller's buffer must have
    // that much room.
    std::memset(buffer, 0, size + 1);
    int n = 0;
    for (;;) {
        int c = in.Get();
        // The character that ends the line is consumed, so scanning goes on with the next line.
        if (c == '\r' || c == '\n' || c == 0 || c == EndOfText) return c;
        if (c < 32) continue;
        if (n < size) buffer[n++] = static_cast<char>(c);
    }
}

// Stripping comes first, so the check judges the text that would really be kept. A refused name
// ends up the same as an empty one.
void ReadCfgName(CfgReader& in, char* buffer, int size) {
    ReadCfgString(in, buffer, size);
    StripFileChars(buffer);
    // Names become part of a path: anything but a plain file name counts as none.
    if (buffer[0] && !platform::IsSafeName(buffer)) std::memset(buffer, 0, size + 1);
}

// A decimal integer after blanks; false (consuming only the blanks) when there is none.
bool ReadCfgNumber(CfgReader& in, int& value) {
    in.SkipBlanks();
    // A sign counts only with a digit right behind it: "-5" is a number, while in "- 5" the sign
    // is left unread.
    size_t signLength = (in.Peek() == '-' || in.Peek() == '+') ? 1 : 0;
    if (!IsDigit(in.Peek(signLength))) return false;
    // Holds 23 characters and the terminator. Leading zeros are skipped below so that they cannot
    // use up this room: "0007" becomes "7", while a lone "0" stays because no digit follows it.
    char token[24] = {};
    size_t len = 0;
    if (signLength) token[len++] = static_cast<char>(in.Get());
    while (in.Peek() == '0' && IsDigit(in.Peek(1))) in.Get();
    // Digits past the token's size only make the number larger; ParseInt saturates either way.
    while (IsDigit(in.Peek())) {
        char c = static_cast<char>(in.Get());
        if (len < sizeof(token) - 1) token[len++] = c;
    }
    value = ParseInt(token);
    return true;
}

void ReadCfgInt(CfgReader& in, int& value, int min, int max) {
    int read;
    if (ReadCfgNumber(in, read)) value = read;
    // The clamp also runs when no number was found, so the value already in the field is brought
    // into range too.
    value = std::clamp(value, min, max);
}

void ReadCfgBits(CfgReader& in, int& value, int mask) {
    int read;
    if (ReadCfgNumber(in, read)) value = read;
    // Masks instead of clamping, so unknown bits vanish and the others survive: with mask 7, 12
    // becomes 4, where a clamp would give 7.
    value &= mask;
}

// Gathers the longest run that looks like a number before converting it. Either '.' or ',' is
// taken as the decimal mark.
void ReadCfgFloat(CfgReader& in, float& value, float min, float max) {
    in.SkipBlanks();
    char token[32] = {};
    size_t len = 0;
    auto take = [&] {
        // A full token still lets the cursor advance, so the tail of an overlong number is not
        // left behind to be scanned as text.
        if (len < sizeof(token) - 1) token[len++] = static_cast<char>(in.Peek());
        in.Get();
    };
    bool digits = false;
    if ((in.Peek() == '-' || in.Peek() == '+') &&
        (IsDigit(in.Peek(1)) || ((in.Peek(1) == '.' || in.Peek(1) == ',') && IsDigit(in.Peek(2))))) {
        take();
    }
    while (IsDigit(in.Peek())) take(), digits = true;
    // After digits the mark may stand alone, as in "5."; without them a digit must follow, as in
    // ".5".
    if ((in.Peek() == '.' || in.Peek() == ',') && (digits || IsDigit(in.Peek(1)))) {
        take();
        while (IsDigit(in.Peek())) take(), digits = true;
    }
    if (digits && (in.Peek() == 'e' || in.Peek() == 'E')) {
        // The distance from the 'e' to the first exponent digit: 2 for "e-3", 1 for "e3". In "1e"
        // no digit follows, so the 'e' stays unread.
        size_t s = (in.Peek(1) == '-' || in.Peek(1) == '+') ? 2 : 1;
        if (IsDigit(in.Peek(s))) {
            while (s-- > 0) take();
            while (IsDigit(in.Peek())) take();
        }
    }
    if (digits) value = ParseFloat(token);
    value = std::clamp(value, min, max);
}

// Reads the value of one key into the record at base (a Config or another key file's record).
void ReadCfgValue(CfgReader& in, const CfgKey& key, char* base, char* textOut = nullptr) {
    // The base must be the record type from which the key's offset was taken, and the kind must
    // fit the field's type, because the casts below check neither.
    void* field = base + key.offset;
    switch (key.kind) {
        case CfgKind::Int: ReadCfgInt(in, *static_cast<int*>(field), key.min, key.max); break;
        // For this kind max is the mask of permitted bits, not an upper limit.
        case CfgKind::Bits: ReadCfgBits(in, *static_cast<int*>(field), key.max); break;
        case CfgKind::Unlimited: {
            int read;
            if (ReadCfgNumber(in, read)) *static_cast<int*>(field) = read;
            break;
        }
        case CfgKind::Float:
            ReadCfgFloat(in, *static_cast<float*>(field), key.fmin, key.fmax);
            break;
        case CfgKind::Text:
            // max counts characters without the terminator, so the field or the redirected buffer
            // needs max + 1 bytes.
            ReadCfgString(in, textOut ? textOut : static_cast<char*>(field), key.max);
            break;
        case CfgKind::Name: ReadCfgName(in, textOut ? textOut : static_cast<char*>(field), key.max); break;
        case CfgKind::Colour: {
            uint32_t& colour = *static_cast<uint32_t*>(field);
            // Starting from the current components lets a short line change only some of them:
            // "255 0" over 10 20 30 gives 255 0 30.
            int rgb[3] = {static_cast<int>(colour >> 16 & 255), static_cast<int>(colour >> 8 & 255),
                          static_cast<int>(colour & 255)};
            for (int& c : rgb) {
                if (!ReadCfgNumber(in, c)) break;
            }
            for (int& c : rgb) c = std::clamp(c, 0, 255);
            colour = PackColour(rgb[0], rgb[1], rgb[2]);
            break;
        }
        case CfgKind::FourInts: {
            int* values = static_cast<int*>(field);
            for (int i = 0; i < 4; ++i) {
                // Stops at the first missing number and leaves the remaining values as they were;
                // no range is applied here.
                if (!ReadCfgNumber(in, values[i])) break;
            }
            break;
        }
    }
}

void SetKeyDefault(const CfgKey& key, char* base) {
    void* field = base + key.offset;
    switch (key.kind) {
        case CfgKind::Int:
        case CfgKind::Bits:
        case CfgKind::Unlimited: *static_cast<int*>(field) = key.intDefault[0]; break;
        case CfgKind::Float: *static_cast<float*>(field) = key.floatDefault; break;
        case CfgKind::Text:
        // CopyFixedText takes the whole buffer size, hence the extra byte for the terminator.
        case CfgKind::Name: CopyFixedText(static_cast<char*>(field), key.textDefault, key.max + 1); break;
        case CfgKind::Colour:
            *static_cast<uint32_t*>(field) = PackColour(key.intDefault[0], key.intDefault[1], key.intDefault[2]);
            break;
        case CfgKind::FourInts: std::memcpy(field, key.intDefault, sizeof(key.intDefault)); break;
    }
}

// Reads a key file's text against a key table; calls redirect to learn where a text key's value goes
// (null: into its field).
template <typename Redirect>
void ReadKeyFile(std::string_view text, const CfgKey* keys, int count, char* base, Redirect redirect) {
    // The reader only points into the text, which must outlive this call but needs no terminator.
    CfgReader in{text.data(), text.data() + text.size()};
    KeyWindow window;
    for (int c = in.Get(); c != EndOfText; c = in.Get()) {
        window.Push(static_cast<char>(c));
        int k = MatchCfgKey(window, keys, count);
        // The cursor moves past whatever the value reader takes, so a key's words inside a text
        // value do not match. The redirect is called for number keys as well, although its result
        // is unused there; ReadConfigText relies on this to notice a key. A repeated key is read
        // again, so its later value wins.
        if (k < count) ReadCfgValue(in, keys[k], base, redirect(k));
    }
}

bool ReadTextFile(const char* path, std::string& text) {
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(path, bytes)) return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

char* ConfigBase() { return reinterpret_cast<char*>(&gConfig); }

// Finds a key by the field it fills, so the table can be reordered freely. The -1 for an unknown
// offset equals no index that the scanner passes on.
int KeyIndex(size_t offset) {
    for (int i = 0; i < CfgKeyCount; ++i) {
        if (CfgKeys[i].offset == offset) return i;
    }
    return -1;
}

// The file's version as "0." digit letter [number]; any other text gives digit 0.
struct VersionParts {
    // Digit 0 compares as older than 5, so ApplyVersionRule handles an unreadable version like the
    // oldest files.
    int digit = 0;
    char letter = 0;
    int number = 0;
};

VersionParts ParseVersion(const char* text) {
    VersionParts v;
    if (std::strncmp(text, "0.", 2) != 0 || !IsDigit(text[2])) return v;
    v.digit = text[2] - '0';
    v.letter = text[3];
    // "0.5Z18" gives 5, 'Z' and 18. In "0.6" the letter is the terminator, and this test prevents
    // reading beyond it.
    if (v.letter) v.number = ParseInt(text + 4);
    return v;
}

void ApplyVersionRule(const CfgScratch& scratch, const ConfigEnvironment& env) {
    // Text without a version key counts as current, so nothing is migrated, which also covers a
    // file that could not be read.
    const char* fileVersion = scratch.hadVersion ? scratch.version : ProgramVersion;
    if (std::strcmp(fileVersion, ProgramVersion) == 0) return;
    // Applies to any differing version, newer ones included; only the branches below depend on
    // age.
    gConfig.windowedLink = 1;
    VersionParts v = ParseVersion(fileVersion);
    int x = env.language.primary;
    if (v.digit < 5 || (v.digit == 5 && v.letter < 'Z')) {
        // An emptied language makes ApplyLanguageRule choose afresh, so this rule must run before
        // that one.
        if (x == 0x02 || x == 0x04 || x == 0x0a || x == 0x11 || x == 0x12) gConfig.language[0] = 0;
    } else if (v.digit == 5 && v.letter == 'Z') {
        if (v.number < 19 && x == 0x0a) gConfig.language[0] = 0;
        if (v.number < 21) gConfig.mpFilter |= 0x100;
    } else if (v.digit == 5 || (v.digit == 6 && v.letter < 'B') || (v.digit == 6 && v.letter == 'B' && v.number < 5)) {
        if (x == 0x18 || x == 0x21) gConfig.language[0] = 0;
    }
}

void ApplyWindowRule(const ConfigEnvironment& env) {
    // Without a known desktop there is nothing to check the window against.
    if (env.desktopWidth <= 0 || env.desktopHeight <= 0) return;
    int* w = gConfig.window;
    // The values are left, top, right and bottom. The window is kept if its corner lies before the
    // desktop's right and bottom edges and its size is positive; it may extend past those edges.
    if (w[0] < env.desktopWidth && w[1] < env.desktopHeight && w[2] > w[0] && w[3] > w[1]) return;
    w[0] = 80;
    w[1] = 80;
    // A 1920 by 1080 desktop gets right 1104 and bottom 848, a window of 1024 by 768. On a 1024 by
    // 768 desktop they become 944 and 688, leaving 80 free on each side.
    w[2] = std::min(env.desktopWidth - 80, 1104);
    w[3] = std::min(env.desktopHeight - 80, 848);
}

void ApplyLanguageRule(const ConfigEnvironment& env) {
    // "English" in any letter case counts as no choice, so the system language decides below. If
    // that yields nothing, the name stays empty.
    if (strcasecmp(gConfig.language, "English") == 0) gConfig.language[0] = 0;
    if (gConfig.language[0]) return;
    int primary = env.language.primary;
    int sub = env.language.sub;
    const char* chosen = nullptr;
    if (primary == 0x0a) {
        chosen = (sub == 1 || sub == 3) ? "Castellano" : "Latino";
    } else if (gConfigServices.defaultLanguage) {
        chosen = gConfigServices.defaultLanguage(primary, sub);
    }
    if (chosen) CopyFixedText(gConfig.language, chosen, sizeof(gConfig.language));
}

}  // namespace

void SetDefaultCar() { CopyFixedText(gConfig.selectedCar, CarModels[0].name, sizeof(gConfig.selectedCar)); }

void SetDefaultFuelOptions() {
    gConfig.fuelStart = 50;
    gConfig.fuelPit = 30;
    gConfig.tyreLimit = 30;
    gConfig.strategy = 1;
}

void SetDefaultTrackSetting() {
    CopyFixedText(gConfig.mapName, TrackGroups[0].name, sizeof(gConfig.mapName));
    gConfig.config = 1;
    gConfig.flip = 0;
}

void SetConfigDefaults() {
    ResetConfig();
    // The table goes first, because the track and car defaults below must replace whatever it puts
    // into their fields.
    for (const CfgKey& key : CfgKeys) SetKeyDefault(key, ConfigBase());
    SetDefaultTrackSetting();
    SetDefaultCar();
    gConfig.fullScreenModeIndex = -1;
    for (int& m : gConfig.presetModeIndex) m = -1;
}

// Most values go straight into gConfig, but the names wait in scratch because the setting that
// decides whether they count may come later in the file.
void ReadConfigText(std::string_view text, CfgScratch& scratch) {
    const int version = KeyIndex(offsetof(Config, version));
    const int selectedCar = KeyIndex(offsetof(Config, selectedCar));
    const int mapName = KeyIndex(offsetof(Config, mapName));
    const int setupName = KeyIndex(offsetof(Config, setupName));
    const int coloursName = KeyIndex(offsetof(Config, coloursName));
    const int mpFilter = KeyIndex(offsetof(Config, mpFilter));
    ReadKeyFile(text, CfgKeys, CfgKeyCount, ConfigBase(), [&](int k) -> char* {
        // Only records that the key was present, then falls through so that the value still
        // reaches its field.
        if (k == mpFilter) scratch.hadMpFilter = true;
        if (k == version) {
            scratch.hadVersion = true;
            // Keeping the file's version out of gConfig means that a later save does not write the
            // old version back.
            return scratch.version;
        }
        if (k == selectedCar) return scratch.selectedCar;
        if (k == mapName) return scratch.mapName;
        if (k == setupName) return scratch.setupName;
        if (k == coloursName) return scratch.coloursName;
        return nullptr;
    });
}

void ApplyConfigRules(const CfgScratch& scratch, const ConfigEnvironment& env) {
    // Until the first-start wizard is completed, saved names are ignored.
    if (gConfig.welcomeB5 == 0) {
        // Empty names are skipped so that the defaults already in place survive.
        if (scratch.selectedCar[0]) CopyFixedText(gConfig.selectedCar, scratch.selectedCar, sizeof(gConfig.selectedCar));
        if (scratch.mapName[0]) CopyFixedText(gConfig.mapName, scratch.mapName, sizeof(gConfig.mapName));
        if (scratch.setupName[0]) CopyFixedText(gConfig.setupName, scratch.setupName, sizeof(gConfig.setupName));
        if (scratch.coloursName[0]) {
            CopyFixedText(gConfig.coloursName, scratch.coloursName, sizeof(gConfig.coloursName));
        }
    }

    ApplyVersionRule(scratch, env);
    ApplyWindowRule(env);
    if (!gConfig.selectedCar[0]) SetDefaultCar();
    if (scratch.hadMpFilter) {
        // Every load drops 0x20 and sets 0x100: a saved 0x34 becomes 0x114, the same value used
        // when the key is absent.
        gConfig.mpFilter = (gConfig.mpFilter & ~0x20) | 0x100;
    } else {
        gConfig.mpFilter = 0x114;
    }
    switch (gConfig.mipFilter) {
        case 0: case 1: case 2: case 4: case 8: case 16: break;
        default: gConfig.mipFilter = 0;
    }
    gConfig.lodFactor = 1.0f / gConfig.mainLod;  // "Main LOD " is at least 0.4
    gConfig.lodFactor2 = 1.0f;
    // The field of view is in degrees, and dividing by 360 gives the half angle in radians: 90
    // degrees yields 2 * tan(45 degrees) = 2.
    gConfig.editorViewScale = static_cast<float>(2.0 * std::tan(gConfig.editorFov * std::numbers::pi / 360.0));
    // -1 means not chosen yet. Resolving it after the whole file is read makes the order of the
    // two keys irrelevant.
    if (gConfig.helmetSkins == -1) gConfig.helmetSkins = gConfig.autoGetSkins;
    ApplyLanguageRule(env);

    if (gConfigServices.setMusicVolume) gConfigServices.setMusicVolume(gConfig.music);
    if (gConfigServices.setInterfaceVolume) gConfigServices.setInterfaceVolume(gConfig.beeps);
    if (gConfigServices.setCarSoundVolume) gConfigServices.setCarSoundVolume(gConfig.carV);
    // The doubled percent sign leaves a "%s" in the result for the track name to be filled in
    // later: "music" becomes "music/%s.ogg".
    std::snprintf(gConfig.musicFileTemplate, sizeof(gConfig.musicFileTemplate), "%s/%%s.ogg", gConfig.musicDir);
}

bool LoadConfig(const ConfigEnvironment& env, const char* path) {
    SetConfigDefaults();
    CfgScratch scratch;
    std::string text;
    bool read = ReadTextFile(path, text);
    if (read) ReadConfigText(text, scratch);
    // The rules run even when reading failed, since they also compute the derived settings. The
    // result only tells whether the file was read.
    ApplyConfigRules(scratch, env);
    return read;
}

std::string FormatConfigText() {
    std::string out;
    // Longer values are cut at 127 characters.
    char value[128];
    for (const CfgKey& key : CfgKeys) {
        const void* field = reinterpret_cast<const char*>(&gConfig) + key.offset;
        switch (key.kind) {
            case CfgKind::Int:
            case CfgKind::Bits:
            case CfgKind::Unlimited: std::snprintf(value, sizeof(value), "%d", *static_cast<const int*>(field)); break;
            case CfgKind::Float:
                std::snprintf(value, sizeof(value), key.format, static_cast<double>(*static_cast<const float*>(field)));
                break;
            case CfgKind::Text:
            case CfgKind::Name: std::snprintf(value, sizeof(value), "%s", static_cast<const char*>(field)); break;
            case CfgKind::Colour: {
                uint32_t c = *static_cast<const uint32_t*>(field);
                std::snprintf(value, sizeof(value), "%d %d %d", static_cast<int>(c >> 16 & 255),
                              static_cast<int>(c >> 8 & 255), static_cast<int>(c & 255));
                break;
            }
            case CfgKind::FourInts: {
                const int* v = static_cast<const int*>(field);
                std::snprintf(value, sizeof(value), "%d %d %d %d", v[0], v[1], v[2], v[3]);
                break;
            }
        }
        // The key text already ends with the blank that MatchCfgKey needs, so the value follows
        // directly.
        out += key.text;
        out += value;
        out += '\n';
    }
    return out;
}

bool SaveConfig(const char* path) {
    // A motion or dashboard output that a DiDiv program switched on (mode 3) belongs to this run and to that
    // program's address: it is saved as off, and is off from now on (an open output keeps its socket).
    for (int* mode : {&gConfig.dedozuMode, &gConfig.vidizeriMode})
        if (*mode == 3) *mode = 0;
    std::string text = FormatConfigText();
    // Mode 0600 limits the file to its owner. The outputs switched off above stay off even if
    // writing fails.
    if (platform::AtomicWriteFile(path, text.data(), text.size(), 0600)) return true;
    LogFormat("Could not write %s", path);
    return false;
}

void LoadUpdateConfig(const char* path) {
    struct UpdateFile {
        char version[8];
        int update;
    };
    constexpr int KeyCount = 2;
    CfgKey keys[KeyCount] = {};
    keys[0].text = "Version ";
    keys[0].kind = CfgKind::Text;
    keys[0].offset = offsetof(UpdateFile, version);
    // Seven characters and the terminator fill the version field exactly.
    keys[0].max = 7;
    keys[1].text = "Update ";
    keys[1].kind = CfgKind::Int;
    keys[1].offset = offsetof(UpdateFile, update);
    keys[1].max = 255;

    UpdateFile file{};
    file.update = 1;
    // Set before reading, so a missing file leaves updates at 1.
    gConfig.update = 1;
    std::string text;
    if (!ReadTextFile(path, text)) return;
    ReadKeyFile(text, keys, KeyCount, reinterpret_cast<char*>(&file), [](int) -> char* { return nullptr; });
    // The stored choice counts only for the version that wrote it; under any other version the
    // setting returns to 1.
    gConfig.update = std::strcmp(file.version, ProgramVersion) == 0 ? file.update : 1;
}
