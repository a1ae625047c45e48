/*
 * Binds the settings record to the text of cfg.txt. The builder functions each produce a CfgKey
 * for one kind of value, and the table lists those entries with the byte offset of the field they
 * fill. Code that reads, writes or sets defaults walks the table and reaches a field by adding the
 * offset to a Config, so the kind and size in an entry must agree with the field's type, which the
 * compiler does not check. The table is constant, while gConfig is the shared record that changes.
 * Its fields hold no table defaults until these have been written into it.
 */
#include "core/config_keys.h"

#include <cstring>

// Starts with the member initialisers of Config, so the key fields are zero or empty. For some
// keys zero is outside the permitted range: "Next Shot " runs from 1, "Max Conns " from 2. The
// table's defaults must therefore be in place before the settings are used.
Config gConfig;

// Assigns a fresh record over the old one in place, so pointers to fields of gConfig stay valid
// but see their values change. The fields go back to the initialisers of Config, not to the
// defaults of the table.
void ResetConfig() { gConfig = Config{}; }

namespace {

// The offset is worked out at compile time from the field's name, so fields of Config can be moved
// or inserted without touching the table. offsetof is only sure to work on a standard-layout type:
// keep virtual functions and members of mixed access out of Config. The macro is undefined again
// after the table, because so short a name would clash easily.
#define F(field) offsetof(Config, field)
// Offset of one element in the dashboard colour array: DashF(2) lies 2 * 4 = 8 bytes after the
// start of dashColours. Nothing checks i, which must stay below DashColourCount, or the entry
// would point into the fields that follow.
#define DashF(i) (offsetof(Config, dashColours) + (i) * sizeof(uint32_t))

// The default is not checked against the range, and one entry relies on that: "Helmet Skins "
// allows 0 to 2 but defaults to -1. A value read from the file is clamped and can't be -1, so -1
// still in the field means that the key was not read.
constexpr CfgKey IntKey(const char* text, size_t offset, int min, int max, int def) {
    // Only the first three members are given here. The others keep the initialisers of CfgKey,
    // among them the format "%d", which is why the builders for single integers set no format. A
    // new member of CfgKey must go after offset, or these lists would fill the wrong members.
    CfgKey k{text, CfgKind::Int, offset};
    k.min = min;
    k.max = max;
    k.intDefault[0] = def;
    return k;
}
// For values made of separate flags, where clamping would turn one stray bit into a quite
// different set. Masking drops just the bits that are not allowed: with the mask 0x3e3 of "MP
// Flags ", a value of 0x3ff becomes 0x3e3. A default should lie within its mask, as 35 (0x23) does
// there.
constexpr CfgKey BitsKey(const char* text, size_t offset, int mask, int def) {
    CfgKey k{text, CfgKind::Bits, offset};
    // The mask shares the member that holds the upper limit of an Int key, so code must look at
    // the kind before it uses max.
    k.max = mask;
    k.intDefault[0] = def;
    return k;
}
// Both limits stay 0 and mean nothing for this kind. Code that clamped such a key like an Int
// would force its value to 0.
constexpr CfgKey UnlimitedKey(const char* text, size_t offset, int def) {
    CfgKey k{text, CfgKind::Unlimited, offset};
    k.intDefault[0] = def;
    return k;
}
// The limits go into fmin and fmax; min and max stay 0. The format also decides how much of a
// value survives saving and loading: with "%.1f" a setting of 0.44 is written as 0.4 and comes
// back as that. Choose the decimals to suit the range, as the keys with a range of 0 to 0.1 do
// with "%.3f".
constexpr CfgKey FloatKey(const char* text, size_t offset, float min, float max, float def, const char* format) {
    CfgKey k{text, CfgKind::Float, offset};
    k.fmin = min;
    k.fmax = max;
    k.floatDefault = def;
    k.format = format;
    return k;
}
// The size counts characters without the closing zero, so the field in Config must be at least one
// larger: 7 for "Version " goes with char[8], 64 for "Update Key " with char[65]. When either
// number changes, change the other too, since a longer text would run into the next field.
constexpr CfgKey TextKey(const char* text, size_t offset, int size, const char* def) {
    CfgKey k{text, CfgKind::Text, offset};
    k.max = size;
    // Only the pointer is kept, so the default must be a string that lives as long as the table,
    // such as a literal.
    k.textDefault = def;
    k.format = "%s";
    return k;
}
// Built as a text key with only the kind changed afterwards, so the size rule, default and format
// of TextKey hold here as well.
constexpr CfgKey NameKey(const char* text, size_t offset, int size, const char* def) {
    CfgKey k = TextKey(text, offset, size, def);
    k.kind = CfgKind::Name;
    return k;
}
// The default is kept as three components, the way the file writes them, while the field is a
// single packed number. It has to go through PackColour first: 150 160 200 for "Sky High " becomes
// 0x96a0c8. PackColour keeps the low 8 bits of each component, so 256 would turn into 0 and not
// 255.
constexpr CfgKey ColourKey(const char* text, size_t offset, int r, int g, int b) {
    CfgKey k{text, CfgKind::Colour, offset};
    k.intDefault[0] = r;
    k.intDefault[1] = g;
    k.intDefault[2] = b;
    k.format = "%d %d %d";
    return k;
}
// The field must be an int[4], as all four values are stored from its offset on. No limits are
// set, so code that uses these values has to cope with any int, negative ones included.
constexpr CfgKey FourIntsKey(const char* text, size_t offset, int a, int b, int c, int d) {
    CfgKey k{text, CfgKind::FourInts, offset};
    k.intDefault[0] = a;
    k.intDefault[1] = b;
    k.intDefault[2] = c;
    k.intDefault[3] = d;
    k.format = "%d %d %d %d";
    return k;
}

// "<code> Dash " for the four cars with a dashboard colour.
constexpr const char* DashKeyTexts[DashColourCount] = {"ORB Dash ", "HLN Dash ", "MRS Dash ", "CDM Dash "};

}  // namespace

// Order matters beyond the layout of the file: the first key whose whole text ends the window
// wins, so a key ending in another key's text must come before it. "Editor Options " stands before
// "Options "; the other way round, its value would land in the wrong field. The texts are part of
// the saved format, capitals included, as in "FLags Y ": a changed spelling no longer finds the
// value in existing files. CfgKeyCount must equal the number of entries, because surplus places
// would be filled with null texts.
const CfgKey CfgKeys[CfgKeyCount] = {
    TextKey("Version ", F(version), 7, ProgramVersion),
    IntKey("Start Windowed ", F(startWindowed), 0, 1, 0),
    IntKey("Welcome B5 ", F(welcomeB5), 0, 1, 1),
    FourIntsKey("Window ", F(window), 0, 0, 0, 0),
    IntKey("Show FPS ", F(showFps), 0, 2, 1),
    IntKey("Sky Res ", F(skyRes), 0, 2, 2),
    IntKey("Mirror Internal ", F(mirrorInternal), 0, 3, 1),
    IntKey("Clocks Internal ", F(clocksInternal), 0, 3, 1),
    IntKey("Clocks External ", F(clocksExternal), 0, 1, 0),
    IntKey("Control Type ", F(controlType), 0, 1, 0),
    IntKey("Steer KB ", F(steerKb), 0, 2, 0),
    IntKey("Next Shot ", F(nextShot), 1, 99999999, 1),
    FloatKey("Thr Brk Rate ", F(thrBrkRate), 2.0f, 10.0f, 6.0f, "%.2f"),
    FloatKey("KB Steer Rate ", F(kbSteerRate), 0.0f, 1.0f, 0.4f, "%.2f"),
    FloatKey("KB Return Rate ", F(kbReturnRate), 0.0f, 1.0f, 0.2f, "%.2f"),
    FloatKey("KB Fast Mul ", F(kbFastMul), 1.0f, 3.0f, 2.0f, "%.2f"),
    FloatKey("KB Slow Mul ", F(kbSlowMul), 0.0f, 1.0f, 0.5f, "%.2f"),
    FloatKey("KB Limit Mul ", F(kbLimitMul), 0.4f, 1.2f, 0.8f, "%.2f"),
    IntKey("Update Path ", F(updatePath), 0, 2, 2),
    IntKey("Replay Skins ", F(replaySkins), 0, 2, 1),
    IntKey("FF Step Num ", F(ffStepNum), 64, 256, 256),
    FloatKey("FF Strength ", F(ffStrength), 0.0f, 200.0f, 50.0f, "%.2f"),
    IntKey("Fuel Start ", F(fuelStart), 1, 100, 50),
    IntKey("Fuel Pit ", F(fuelPit), 0, 100, 30),
    IntKey("Tyre Limit ", F(tyreLimit), 0, 100, 30),
    IntKey("Strategy ", F(strategy), 0, 1, 1),
    IntKey("MP Speedup Opt ", F(mpSpeedupOpt), 0, 1, 1),
    IntKey("Auto Get Skins ", F(autoGetSkins), 0, 2, 1),
    IntKey("Helmet Skins ", F(helmetSkins), 0, 2, -1),
    IntKey("Instant Look ", F(instantLook), 0, 1, 0),
    IntKey("Steer Look ", F(steerLook), 0, 3, 0),
    FloatKey("Steer Look Amount ", F(steerLookAmount), 0.0f, 2.0f, 1.0f, "%.2f"),
    FloatKey("Steer Look Reduce ", F(steerLookReduce), 0.0f, 1.0f, 0.0f, "%.2f"),
    FloatKey("Tilt DPG ", F(tiltDpg), 0.0f, 3.0f, 1.5f, "%.2f"),
    FloatKey("LSPG ", F(lspg), 0.0f, 0.1f, 0.0f, "%.3f"),
    FloatKey("FSPG ", F(fspg), 0.0f, 0.1f, 0.0f, "%.3f"),
    FloatKey("VSPG ", F(vspg), 0.0f, 0.1f, 0.0f, "%.3f"),
    FloatKey("Camera Delay ", F(cameraDelay), 0.5f, 1.5f, 1.0f, "%.2f"),
    FloatKey("MP Draw Dist ", F(mpDrawDist), 80.0f, 240.0f, 160.0f, "%.2f"),
    FloatKey("Dynamic Lod ", F(dynamicLod), 0.0f, 1.0f, 0.5f, "%.2f"),
    FloatKey("Rubber Lay ", F(rubberLay), 0.0f, 1.0f, 0.6f, "%.2f"),
    FloatKey("Rubber Dark ", F(rubberDark), 0.0f, 1.0f, 0.8f, "%.2f"),
    IntKey("Haze Effect ", F(hazeEffect), 0, 1, 1),
    IntKey("Test Shadows ", F(testShadows), 0, 1, 0),
    IntKey("Vertical Sync ", F(verticalSync), 0, 1, 0),
    FloatKey("MIP_0 ", F(mip0), -6.0f, 0.0f, -1.0f, "%.1f"),
    FloatKey("MIP_1 ", F(mip1), -6.0f, 0.0f, -2.0f, "%.1f"),
    FloatKey("MIP_2 ", F(mip2), -6.0f, 0.0f, -3.0f, "%.1f"),
    FloatKey("MIP_3 ", F(mip3), -6.0f, 0.0f, -4.0f, "%.1f"),
    FloatKey("Main LOD ", F(mainLod), 0.4f, 1.0f, 0.8f, "%.2f"),
    FloatKey("Mirr LOD ", F(mirrLod), 0.2f, 0.4f, 0.3f, "%.2f"),
    FloatKey("Dust LOD ", F(dustLod), 0.2f, 1.0f, 1.0f, "%.2f"),
    FourIntsKey("Screen Info ", F(screenInfo), 0, 0, 0, 0),
    UnlimitedKey("TrackEd Speed ", F(trackedSpeed), 65536),
    UnlimitedKey("ModelEd Speed ", F(modeledSpeed), 65536),
    BitsKey("Editor Options ", F(editorOptions), 0x819e, 0),
    BitsKey("Screen Flags ", F(screenFlags), 0x7fffc, 53760),
    ColourKey("Sun Colour ", F(sunColour), 255, 255, 255),
    ColourKey("Sky High ", F(skyHigh), 150, 160, 200),
    ColourKey("Ground ", F(ground), 100, 100, 100),
    ColourKey("Background ", F(background), 30, 30, 30),
    ColourKey("Back Texture ", F(backTexture), 100, 100, 100),
    ColourKey(DashKeyTexts[0], DashF(0), 64, 96, 128),
    ColourKey(DashKeyTexts[1], DashF(1), 48, 48, 255),
    ColourKey(DashKeyTexts[2], DashF(2), 200, 32, 32),
    ColourKey(DashKeyTexts[3], DashF(3), 96, 128, 96),
    ColourKey("Road Gear LED ", F(roadGearLed), 48, 48, 255),
    ColourKey("Split Text ", F(splitText), 200, 200, 200),
    ColourKey("Clock Text ", F(clockText), 200, 200, 200),
    ColourKey("Clock Needle ", F(clockNeedle), 200, 32, 32),
    FloatKey("Editor FOV ", F(editorFov), 10.0f, 120.0f, 60.0f, "%.1f"),
    FloatKey("View Smooth ", F(viewSmooth), 0.1f, 1.0f, 0.2f, "%.1f"),
    FloatKey("Transition ", F(transition), 0.0f, 4.0f, 2.0f, "%.1f"),
    FloatKey("Button Look ", F(buttonLook), 30.0f, 90.0f, 45.0f, "%.0f"),
    FloatKey("FV Lag ", F(fvLag), 0.1f, 0.5f, 0.1f, "%.1f"),
    FloatKey("FV Height ", F(fvHeight), 0.0f, 1.0f, 0.5f, "%.1f"),
    FloatKey("FV Pitch ", F(fvPitch), 0.0f, 45.0f, 12.0f, "%.1f"),
    FloatKey("FV Dist ", F(fvDist), 1.0f, 10.0f, 6.0f, "%.1f"),
    IntKey("FV Dir ", F(fvDir), 0, 1, 1),
    TextKey("Selected Car ", F(selectedCar), 31, ""),
    TextKey("Map Name ", F(mapName), 31, ""),
    NameKey("Ply Name ", F(plyName), 23, ""),
    NameKey("Setup Name ", F(setupName), 15, ""),
    NameKey("Colours Name ", F(coloursName), 15, ""),
    IntKey("Master Port ", F(masterPort), 1, 65535, 29339),
    TextKey("Master Host ", F(masterHost), 63, "127.0.0.1"),
    TextKey("Skin Server ", F(skinServer), 63, ""),
    TextKey("Update Key ", F(updateKey), 64, ""),
    TextKey("Update Root ", F(updateRoot), 79, ""),
    TextKey("Update Mirror ", F(updateMirror), 39, "Korvane"),
    TextKey("Update Country ", F(updateCountry), 19, "England"),
    IntKey("Auto Kick ", F(autoKick), 0, 3, 3),
    IntKey("Address Name ", F(addressName), 0, 1, 1),
    TextKey("Server IP ", F(serverIp), 15, "127.0.0.1"),
    TextKey("Server Name ", F(serverName), 31, ""),
    TextKey("Server Port ", F(serverPort), 7, "63392"),
    TextKey("Game Name ", F(gameName), 31, ""),
    TextKey("Game IP ", F(gameIp), 15, "auto"),
    TextKey("Game Port ", F(gamePort), 7, "63392"),
    TextKey("Game Pass ", F(gamePass), 15, ""),
    TextKey("Game Admin ", F(gameAdmin), 15, ""),
    TextKey("Language ", F(language), 31, ""),
    TextKey("Find User ", F(findUser), 23, ""),
    TextKey("Master User ", F(masterUser), 23, ""),
    TextKey("Upload Bandwidth ", F(uploadBandwidth), 7, "128"),
    IntKey("Setup Index ", F(setupIndex), -1, 3, 0),
    IntKey("Colours Index ", F(coloursIndex), -1, 14, 0),
    IntKey("Lighting ", F(lighting), 0, 3, 0),
    IntKey("Flip ", F(flip), 0, 3, 0),
    IntKey("Config ", F(config), 1, 12, 1),
    IntKey("Race Start ", F(raceStart), 0, 3, 1),
    FloatKey("SCREEN_CX ", F(screenCx), -0.5f, 0.5f, 0.0f, "%.2f"),
    FloatKey("SCREEN_CY ", F(screenCy), -0.5f, 0.5f, 0.0f, "%.2f"),
    FloatKey("SCREEN_XMUL ", F(screenXmul), 0.5f, 1.0f, 1.0f, "%.2f"),
    FloatKey("SCREEN_YMUL ", F(screenYmul), 0.5f, 1.0f, 1.0f, "%.2f"),
    FloatKey("Combined Non Linear ", F(combinedNonLinear), 0.0f, 1.0f, 0.0f, "%.2f"),
    FloatKey("Turn Compensation ", F(turnCompensation), 0.0f, 1.0f, 1.0f, "%.2f"),
    FloatKey("Mouse Non Linear ", F(mouseNonLinear), 0.0f, 1.0f, 0.8f, "%.2f"),
    FloatKey("Steer Smooth ", F(steerSmooth), 0.0f, 0.95f, 0.0f, "%.2f"),
    FloatKey("Speed Steer Reduction WM ", F(speedSteerReductionWm), 0.0f, 1.0f, 0.0f, "%.2f"),
    FloatKey("Half Reduce Speed m/s WM ", F(halfReduceSpeedMSWm), 10.0f, 200.0f, 50.0f, "%.2f"),
    FloatKey("Speed Steer Reduction KB ", F(speedSteerReductionKb), 0.0f, 1.0f, 1.0f, "%.2f"),
    FloatKey("Half Reduce Speed m/s KB ", F(halfReduceSpeedMSKb), 10.0f, 200.0f, 50.0f, "%.2f"),
    IntKey("SHOW_MODES ", F(showModes), 1, 3, 3),
    FourIntsKey("INFO_F9 ", F(infoF9), 0, 0, 640, 480),
    FourIntsKey("INFO_F10 ", F(infoF10), 0, 0, 800, 600),
    FourIntsKey("INFO_F11 ", F(infoF11), 0, 0, 1024, 768),
    FourIntsKey("INFO_F12 ", F(infoF12), 0, 0, 1280, 960),
    IntKey("Disable Anim View ", F(disableAnimView), 0, 1, 1),
    IntKey("Driver Pos View ", F(driverPosView), 0, 1, 0),
    IntKey("Show Names ", F(showNames), 0, 2, 0),
    IntKey("Show Mouse ", F(showMouse), 0, 1, 0),
    IntKey("Internal Show ", F(internalShow), 0, 2, 1),
    IntKey("Show Map ", F(showMap), 0, 2, 2),
    IntKey("Start Lights ", F(startLights), 0, 2, 2),
    IntKey("Skill Level ", F(skillLevel), 0, 4, 4),
    IntKey("Blob Size ", F(blobSize), 2, 5, 3),
    IntKey("Windowed Link ", F(windowedLink), 0, 1, 1),
    IntKey("No Trees ", F(noTrees), 0, 2, 1),
    IntKey("No Flags ", F(noFlags), 0, 2, 1),
    IntKey("No Rubber ", F(noRubber), 0, 2, 1),
    IntKey("ALL SPR MPR ", F(allSprMpr), 0, 2, 0),
    TextKey("Music Dir ", F(musicDir), 79, "data/ogg"),
    IntKey("Music Setup ", F(musicSetup), 0, 1, 1),
    IntKey("Music Game ", F(musicGame), 0, 1, 0),
    IntKey("Music Replay ", F(musicReplay), 0, 1, 0),
    FloatKey("MUSIC ", F(music), 0.0f, 20.0f, 10.0f, "%.1f"),
    FloatKey("BEEPS ", F(beeps), 0.0f, 20.0f, 10.0f, "%.1f"),
    FloatKey("CAR_V ", F(carV), 0.0f, 20.0f, 15.0f, "%.1f"),
    FloatKey("ECHO_B ", F(echoB), 0.0f, 1.0f, 0.5f, "%.1f"),
    FloatKey("SKID_B ", F(skidB), 0.0f, 1.0f, 0.5f, "%.1f"),
    FloatKey("WIND_B ", F(windB), 0.0f, 1.0f, 0.5f, "%.1f"),
    FloatKey("Sound Delay ", F(soundDelay), 0.05f, 0.2f, 0.1f, "%.2f"),
    FloatKey("Message Size ", F(messageSize), 0.03f, 0.05f, 0.04f, "%.3f"),
    FloatKey("Car Shine ", F(carShine), 0.0f, 1.0f, 1.0f, "%.2f"),
    UnlimitedKey("Music Channel ", F(musicChannel), 3),
    IntKey("Head Tracker Port ", F(headTrackerPort), 0, 65535, 0),
    IntKey("Antialiasing ", F(antialiasing), 0, 16, 0),
    IntKey("Mip Filter ", F(mipFilter), 0, 16, 1),
    IntKey("Local Skins DDS ", F(localSkinsDds), 0, 1, 1),
    IntKey("Shadow Mode ", F(shadowMode), 0, 2, 2),
    IntKey("Lag Prevent ", F(lagPrevent), 0, 1, 1),
    IntKey("Min Frame Time ", F(minFrameTime), 10, 100, 10),
    IntKey("Game Limit FPS ", F(gameLimitFps), 0, 1, 1),
    IntKey("Min Sleep ", F(minSleep), 1, 20, 1),
    IntKey("Debounce ", F(debounce), 20, 250, 40),
    IntKey("Half Tex Res ", F(halfTexRes), 0, 1, 0),
    IntKey("Dedicated Host ", F(dedicatedHost), 0, 1, 0),
    IntKey("AI Use Ply Setup ", F(aiUsePlySetup), 0, 1, 0),
    IntKey("AI Use Ply Colours ", F(aiUsePlyColours), 0, 1, 0),
    IntKey("SPR Auto Save ", F(sprAutoSave), 0, 2, 1),
    IntKey("MPR Auto Save ", F(mprAutoSave), 0, 2, 1),
    IntKey("MPR Message Block ", F(mprMessageBlock), 0, 2, 0),
    IntKey("Options ", F(options), 1, 9, 1),
    IntKey("Ed Char Size ", F(edCharSize), 0, 3, 1),
    IntKey("Max Conns ", F(maxConns), 2, 48, 4),
    IntKey("Modem Type ", F(modemType), 0, 3, 0),
    IntKey("Packs Per Sec ", F(packsPerSec), 3, 12, 4),
    IntKey("Cars In Race ", F(carsInRace), 1, 32, 4),  // a race has 32 player slots,
    IntKey("Cars Per Guest ", F(carsPerGuest), 0, 3, 1),
    IntKey("Cars Per Host ", F(carsPerHost), 0, 3, 1),
    IntKey("Admin Slots ", F(adminSlots), 0, 8, 0),
    BitsKey("MP Rules ", F(mpRules), 0xfffff, 0xfffff),
    BitsKey("MP Flags ", F(mpFlags), 0x3e3, 35),
    BitsKey("MP Filter ", F(mpFilter), 0x13c, 0),
    BitsKey("Rules Y ", F(rulesY), 0xfffff, 0),
    BitsKey("Rules N ", F(rulesN), 0xfffff, 0),
    BitsKey("FLags Y ", F(flagsY), 0x3e7, 0),
    BitsKey("Flags N ", F(flagsN), 0x3e7, 512),
    IntKey("Conn To Master ", F(connToMaster), 0, 2, 1),
    IntKey("DedOzu Mode ", F(dedozuMode), 0, 2, 0),
    IntKey("DedOzu Delay ", F(dedozuDelay), 1, 100, 1),
    TextKey("DedOzu IP ", F(dedozuIp), 15, "127.0.0.1"),
    TextKey("DedOzu Port ", F(dedozuPort), 7, "0"),
    IntKey("DedOzu ID ", F(dedozuId), 0, 65535, 0),
    IntKey("VidIzeri Mode ", F(vidizeriMode), 0, 2, 0),
    IntKey("VidIzeri Delay ", F(vidizeriDelay), 1, 100, 1),
    TextKey("VidIzeri IP ", F(vidizeriIp), 15, "127.0.0.1"),
    TextKey("VidIzeri Port ", F(vidizeriPort), 7, "0"),
    IntKey("VidIzeri ID ", F(vidizeriId), 0, 65535, 0),
    TextKey("FN_J ", F(fnJ), 63, ""),
    TextKey("FN_H ", F(fnH), 63, ""),
    TextKey("FN_S ", F(fnS), 63, ""),
    TextKey("FN_K ", F(fnK), 63, ""),
    IntKey("FW_J ", F(fwJ), 100, 900, 600),
    IntKey("FW_H ", F(fwH), 100, 900, 600),
    IntKey("FW_S ", F(fwS), 100, 900, 600),
    IntKey("FW_K ", F(fwK), 100, 900, 600),
};

#undef F
#undef DashF

// Compares whole texts, trailing blank and case included: "Flip " is found, "Flip" is not. The
// text must not be null. This is for looking up a known key by its text; finding keys while a file
// is read is the work of MatchCfgKey.
int FindCfgKey(const char* text) {
    for (int i = 0; i < CfgKeyCount; ++i) {
        if (std::strcmp(CfgKeys[i].text, text) == 0) return i;
    }
    // 0 can't stand for "not found", as it is the index of "Version ". Callers must test for -1
    // before they index the table.
    return -1;
}
