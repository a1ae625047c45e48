// Textures that are not plain files (plain colours, number plates, the mirror and dial render targets), the fixed
// pictures every race needs, the resolver of the special surface names of 3D objects, background pictures and
// the messages of failed pictures.
#pragma once

#include <cstdint>
#include <vector>

struct Material;
struct Texture;

constexpr int PlateSlots = 32;
constexpr int PlateTextures = 8;
constexpr int MaxCollectedMaterials = 24;

struct BuiltInMaterials {
    Material* plainBlack = nullptr;
    Material* plainGrey = nullptr;
    Material* plainWhite = nullptr;
    Material* whiteReflective = nullptr;
    Material* untexturedReflective = nullptr;
    Material* leaves[4] = {};
    Material* raceLine = nullptr;
    Material* discSolid = nullptr;
    Material* discDrilled = nullptr;
    Material* tyre = nullptr;
    Material* logo = nullptr;
    Material* dust = nullptr;
    Material* needleCentre = nullptr;
    Material* light = nullptr;
    Material* start = nullptr;
    Material* button = nullptr;
    Material* smallButton = nullptr;
    Material* flags = nullptr;
    Material* mirror = nullptr;
    Material* clocks = nullptr;
    Material* sign = nullptr;
    Material* plateColour[PlateTextures] = {};
    Material* plateAlpha[PlateTextures] = {};
    Texture* extraPassTexture = nullptr;  // the texture of "PLAIN~B", second texture 1 of materials
};
extern BuiltInMaterials gBuiltIn;
extern Material* gBackgroundMaterial;

struct PlateSlot {
    int count = 0;
    char text[8] = {};
};
extern PlateSlot gPlateSlots[PlateSlots];
extern bool gPlateRedraw[PlateTextures];

// Flags the screens set.
extern bool gSignReleased;       // the screens that do without the sign picture have freed it
extern int gProgramRunState;     // 1 in the menus: background pictures load only then
extern bool gBackgroundUnloaded; // a race let the menu background go: a device rebuild does not bring it back
extern const char* gSignPictureName;

struct CollectedMaterials {
    Material* list[MaxCollectedMaterials] = {};
    int count = 0;
};
extern CollectedMaterials gCollected;

int CreateBuiltInTextures();
int GetNumberPlate(const char text[8]);
void ReleaseNumberPlate(int slot);
// The resolver GetObjectMaterial (object_material.h) uses while the device exists.
Material* ResolveObjectMaterial(const char* name, int kind, bool collect, int plateIndex, uint8_t& skyFlag);
Material* GetPictureMaterial(const char* name);
Material* GetSpecialMaterial(const char* name, bool allowPlates);
Texture* CheckPictureTexture(Material* material, const char* name);
void FreePictureMaterial(Material*& slot);
int SetBackgroundPicture(const char* name);
int LoadBackgroundPicture();
// Frees a loaded background picture and marks the background unloaded (until a screen asks for a picture by
// name again); false when none was loaded.
bool UnloadBackgroundPicture();
void ClearRenderTexture(Material* material, uint32_t colour);
void ClearMirrorTexture();
void ClearDialTexture();
void RebuildTexturesAfterModeChange();
float ListRowScale(int rows);

constexpr int MaxSkinsInUse = 68;
extern int gRaceCarCount;  // cars of the current race, for the skin limit
int SkinLimit();
// The skin textures in use, oldest first, default skins last.
std::vector<Texture*> ListSkinsInUse();
// The same list as a record for showing it: each skin's texture name and its use count, which is
// SkinUseCountDefault for the default skins (they are never purged) and the age serial of the others.
constexpr uint16_t SkinUseCountDefault = 0xFFFF;
struct SkinInMemory {
    uint16_t useCount = 0;
    char name[22] = {};
};
int ListSkinsInMemory(SkinInMemory* out, int max);
// Purges the oldest skins so that one more fits under the limit.
void MakeRoomForSkin();
void ForgetBuiltIns();
const char* BackgroundName();
// True when the menus' backdrop is dark: no picture (the frame is cleared black) or a picture whose mean
// luminance is too low for dark text.
bool BackgroundIsDark();

// The current world's sky and environment materials (null without a world).
extern Material* (*gWorldSkyMaterial)();
extern Material* (*gWorldEnvironmentMaterial)();
