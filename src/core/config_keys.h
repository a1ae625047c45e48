// The settings of cfg.txt: one global record with a field per key, and the key table that binds each key text
// to its field, value kind, limits, default and written format. The table is data: reading, writing and the
// defaults all walk it, in the order the file is written.
// Key texts end in a blank and are matched exactly (case included). Colours are stored as 0xRRGGBB.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/car_tables.h"

constexpr int CfgKeyCount = 208;
constexpr char ProgramVersion[] = "0.6E";

// The program's settings, from LoadConfig at start-up until the end of the run; ResetConfig (tests) gives
// the state before LoadConfig.
struct Config {
    char version[8] = {};
    int startWindowed = 0;
    int welcomeB5 = 0;
    int window[4] = {};
    int showFps = 0;
    int skyRes = 0;
    int mirrorInternal = 0;
    int clocksInternal = 0;
    int clocksExternal = 0;
    int controlType = 0;
    int steerKb = 0;
    int nextShot = 0;
    float thrBrkRate = 0.0f;
    float kbSteerRate = 0.0f;
    float kbReturnRate = 0.0f;
    float kbFastMul = 0.0f;
    float kbSlowMul = 0.0f;
    float kbLimitMul = 0.0f;
    int updatePath = 0;
    int replaySkins = 0;
    int ffStepNum = 0;
    float ffStrength = 0.0f;
    int fuelStart = 0;
    int fuelPit = 0;
    int tyreLimit = 0;
    int strategy = 0;
    int mpSpeedupOpt = 0;
    int autoGetSkins = 0;
    int helmetSkins = 0;             // -1 until read: then "Auto Get Skins "
    int instantLook = 0;
    int steerLook = 0;
    float steerLookAmount = 0.0f;
    float steerLookReduce = 0.0f;
    float tiltDpg = 0.0f;
    float lspg = 0.0f;
    float fspg = 0.0f;
    float vspg = 0.0f;
    float cameraDelay = 0.0f;
    float mpDrawDist = 0.0f;
    float dynamicLod = 0.0f;
    float rubberLay = 0.0f;
    float rubberDark = 0.0f;
    int hazeEffect = 0;
    int testShadows = 0;
    int verticalSync = 0;
    float mip0 = 0.0f;
    float mip1 = 0.0f;
    float mip2 = 0.0f;
    float mip3 = 0.0f;
    float mainLod = 0.0f;
    float mirrLod = 0.0f;
    float dustLod = 0.0f;
    int screenInfo[4] = {};
    int trackedSpeed = 0;
    int modeledSpeed = 0;
    int editorOptions = 0;
    int screenFlags = 0;
    uint32_t sunColour = 0;  // 0xRRGGBB
    uint32_t skyHigh = 0;  // 0xRRGGBB
    uint32_t ground = 0;  // 0xRRGGBB
    uint32_t background = 0;  // 0xRRGGBB
    uint32_t backTexture = 0;  // 0xRRGGBB
    uint32_t dashColours[DashColourCount] = {};  // 0xRRGGBB, cars of DashColourCars
    uint32_t roadGearLed = 0;  // 0xRRGGBB
    uint32_t splitText = 0;  // 0xRRGGBB
    uint32_t clockText = 0;  // 0xRRGGBB
    uint32_t clockNeedle = 0;  // 0xRRGGBB
    float editorFov = 0.0f;
    float viewSmooth = 0.0f;
    float transition = 0.0f;
    float buttonLook = 0.0f;
    float fvLag = 0.0f;
    float fvHeight = 0.0f;
    float fvPitch = 0.0f;
    float fvDist = 0.0f;
    int fvDir = 0;
    char selectedCar[32] = {};
    char mapName[32] = {};
    char plyName[24] = {};
    char setupName[16] = {};
    char coloursName[16] = {};
    int masterPort = 0;
    char masterHost[64] = {};  // name or address of the master server
    char skinServer[64] = {};  // root of the skin file server ("host[:port]" or a URL); empty: none
    char updateKey[65] = {};   // public key (hex) that every update's signed list must verify against
    char updateRoot[80] = {};  // default download root of updates ("host[:port]/path/")
    char updateMirror[40] = {};   // its name and country as the update screen shows them
    char updateCountry[20] = {};
    int autoKick = 0;
    int addressName = 0;
    char serverIp[16] = {};
    char serverName[32] = {};
    char serverPort[8] = {};
    char gameName[32] = {};
    char gameIp[16] = {};
    char gamePort[8] = {};
    char gamePass[16] = {};
    char gameAdmin[16] = {};
    char language[32] = {};
    char findUser[24] = {};
    char masterUser[24] = {};  // the online account's user name (its password comes from /gamepass, never stored)
    char uploadBandwidth[8] = {};
    int setupIndex = 0;
    int coloursIndex = 0;
    int lighting = 0;
    int flip = 0;
    int config = 0;
    int raceStart = 0;
    float screenCx = 0.0f;
    float screenCy = 0.0f;
    float screenXmul = 0.0f;
    float screenYmul = 0.0f;
    float combinedNonLinear = 0.0f;
    float turnCompensation = 0.0f;
    float mouseNonLinear = 0.0f;
    float steerSmooth = 0.0f;
    float speedSteerReductionWm = 0.0f;
    float halfReduceSpeedMSWm = 0.0f;
    float speedSteerReductionKb = 0.0f;
    float halfReduceSpeedMSKb = 0.0f;
    int showModes = 0;
    int infoF9[4] = {};
    int infoF10[4] = {};
    int infoF11[4] = {};
    int infoF12[4] = {};
    int disableAnimView = 0;
    int driverPosView = 0;
    int showNames = 0;
    int showMouse = 0;
    int internalShow = 0;
    int showMap = 0;
    int startLights = 0;
    int skillLevel = 0;
    int blobSize = 0;
    int windowedLink = 0;
    int noTrees = 0;
    int noFlags = 0;
    int noRubber = 0;
    int allSprMpr = 0;
    char musicDir[80] = {};
    int musicSetup = 0;
    int musicGame = 0;
    int musicReplay = 0;
    float music = 0.0f;
    float beeps = 0.0f;
    float carV = 0.0f;
    float echoB = 0.0f;
    float skidB = 0.0f;
    float windB = 0.0f;
    float soundDelay = 0.0f;
    float messageSize = 0.0f;
    float carShine = 0.0f;
    int musicChannel = 0;
    int headTrackerPort = 0;  // UDP port of a head-tracking program's output on loopback; 0 none
    int antialiasing = 0;
    int mipFilter = 0;
    int localSkinsDds = 0;
    int shadowMode = 0;
    int lagPrevent = 0;
    int minFrameTime = 0;
    int gameLimitFps = 0;
    int minSleep = 0;
    int debounce = 0;
    int halfTexRes = 0;
    int dedicatedHost = 0;
    int aiUsePlySetup = 0;
    int aiUsePlyColours = 0;
    int sprAutoSave = 0;
    int mprAutoSave = 0;
    int mprMessageBlock = 0;
    int options = 0;
    int edCharSize = 0;
    int maxConns = 0;
    int modemType = 0;
    int packsPerSec = 0;
    int carsInRace = 0;
    int carsPerGuest = 0;
    int carsPerHost = 0;
    int adminSlots = 0;
    int mpRules = 0;
    int mpFlags = 0;
    int mpFilter = 0;
    int rulesY = 0;
    int rulesN = 0;
    int flagsY = 0;
    int flagsN = 0;
    int connToMaster = 0;
    int dedozuMode = 0;
    int dedozuDelay = 0;
    char dedozuIp[16] = {};
    char dedozuPort[8] = {};
    int dedozuId = 0;
    int vidizeriMode = 0;
    int vidizeriDelay = 0;
    char vidizeriIp[16] = {};
    char vidizeriPort[8] = {};
    int vidizeriId = 0;
    char fnJ[64] = {};
    char fnH[64] = {};
    char fnS[64] = {};
    char fnK[64] = {};
    int fwJ = 0;
    int fwH = 0;
    int fwS = 0;
    int fwK = 0;

    // Values that are not keys of cfg.txt but are set with them.
    int fullScreenModeIndex = -1;     // the chosen full-screen mode, -1 none
    int presetModeIndex[4] = {};      // full-screen modes of the four preset slots, -1 none
    float lodFactor = 1.0f;           // 1 / "Main LOD "
    float lodFactor2 = 1.0f;
    float editorViewScale = 1.0f;     // 2 tan("Editor FOV " / 2)
    char musicFileTemplate[96] = {};  // "<Music Dir>/%s.ogg"
    int update = 1;                   // self-update setting of update_cfg.txt
};
extern Config gConfig;
void ResetConfig();

enum class CfgKind : uint8_t {
    Int,        // clamped to [min, max]
    Bits,       // ANDed with mask
    Unlimited,  // any int
    Float,      // clamped to [fmin, fmax]
    Text,       // rest of the line, at most size characters
    Name,       // as Text, without the characters file names may not hold
    Colour,     // three ints, red green blue
    FourInts,   // four ints, not clamped
};

struct CfgKey {
    const char* text;
    CfgKind kind;
    size_t offset;            // of the field in Config
    int min = 0, max = 0;     // Int range; Text and Name: characters; Bits: mask
    float fmin = 0, fmax = 0;
    int intDefault[4] = {};   // Int, Bits, Unlimited: [0]; Colour: r g b; FourInts: all four
    float floatDefault = 0;
    const char* textDefault = "";
    const char* format = "%d";
};

extern const CfgKey CfgKeys[CfgKeyCount];

// The field of a key in the given record.
inline void* CfgField(Config& config, const CfgKey& key) {
    return reinterpret_cast<char*>(&config) + key.offset;
}
int FindCfgKey(const char* text);  // index in CfgKeys, -1 when none

inline uint32_t PackColour(int r, int g, int b) {
    return static_cast<uint32_t>(((r & 255) << 16) | ((g & 255) << 8) | (b & 255));
}
