// Texture files, built-in textures, materials, fog and shaders on the null device.
#include <cstring>
#include <fstream>
#include <string>

#include "engine_fixture.h"
#include "graphics/colours.h"
#include "graphics/object_material.h"
#include "graphics/screenshots.h"
#include "graphics/state_cache.h"
#include "graphics/vertex_shaders.h"
#include "platform/gfx/image_files.h"
#include "platform/gfx/shader_translator.h"
#include "platform/gfx/texel_convert.h"
#include "platform/system/files.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

using gfx::NullCall;

namespace {

// Every test on this fixture runs with the temporary folder as its working folder, so the relative
// paths the engine opens, such as data/pic, lead to the files the test has just written there.
class TextureFiles : public NullEngine {
protected:
    void SetUp() override {
        // The base goes first; the folder change follows, and a failed change ends the test before
        // it can read or write relative to some other folder.
        NullEngine::SetUp();
        here_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        ASSERT_TRUE(here_->Ok());
    }
    void TearDown() override {
        // The engine shuts down while relative paths still lead into the temporary folder. The
        // working folder is given up next, before dir_ is destroyed with the fixture.
        NullEngine::TearDown();
        here_.reset();
    }
    // A raw picture has no header, so its byte count alone decides which side the loader works
    // out. A uniform fill is enough where only size or average matters.
    void WritePic(const std::string& name, size_t bytes, uint8_t fill = 0x80) {
        dir_.Write("data/pic/" + name, std::string(bytes, char(fill)));
    }
    // The texel of level 0 at (x, y) as 0xAARRGGBB.
    static uint32_t Texel(Texture* t, int x, int y) {
        gfx::LockedRect r;
        EXPECT_EQ(t->texture->LockRect(0, r, nullptr, gfx::LockReadOnly), gfx::Result::Ok);
        // Rows are r.pitch bytes apart, which may be more than width times texel size, so y has to
        // step by the pitch. UnpackTexel widens whatever the format holds to eight bits a channel,
        // which lets one helper serve the 16-bit and 32-bit formats alike.
        const uint32_t v = gfx::UnpackTexel(t->format, r.bits + y * r.pitch + x * gfx::BytesPerPixel(t->format));
        t->texture->UnlockRect(0);
        return v;
    }

    // Declared before here_ so that it is destroyed after it: the folder must outlive the object
    // that made it the working folder.
    TempDir dir_;
    std::unique_ptr<ScopedWorkingFolder> here_;
};

}  // namespace

// The side comes from the file length at three bytes a texel: 49152 / 3 = 16384 = 128 x 128. A
// length that is not three times a square is invalid, as the neighbours one byte either side show.
TEST_F(TextureFiles, RawSidesAndRefusals) {
    MakeDevice();
    struct Case {
        const char* name;
        size_t bytes;
        // A side above refusal is rejected outright, while a side above maxSize is halved until it
        // fits; 0 in refusal switches the rejection off. The 512 pictures show both: refused at
        // 256 in one row, shrunk to 256 in the other.
        int refusal;
        int maxSize;
        int result;
        int status;
        int side;
    };
    const Case cases[] = {
        {"A128", 49152, 0, 4096, 0, LoadStatusOk, 128},
        {"A129", 49153, 0, 4096, -1, LoadStatusInvalid, 0},   // one byte too long
        {"ATRUNC", 49151, 0, 4096, -1, LoadStatusInvalid, 0}, // truncated
        {"A512", 512 * 512 * 3, 256, 4096, -1, LoadStatusTooBig, 0},
        {"B512", 512 * 512 * 3, 0, 256, 0, LoadStatusOk, 256},  // halved once to fit
        {"EMPTY", 0, 0, 4096, -1, LoadStatusInvalid, 0},
    };
    for (const Case& c : cases) {
        WritePic(std::string(c.name) + ".raw", c.bytes);
        // Both limits are globals that outlast a load, so each row sets them again.
        gTextureLoad.refusalSize = c.refusal;
        gTextureLoad.maxRawSize = c.maxSize;
        Texture* t = nullptr;
        EXPECT_EQ(LoadNamedTexture(c.name, t, 0), c.result) << c.name;
        EXPECT_EQ(gTextureLoad.loadStatus, c.status) << c.name;
        if (c.result == 0) {
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->width, c.side);
            EXPECT_EQ(t->format, uint32_t(gfx::FmtR5G6B5));
            // The average keeps the full eight bits of the source. The packed red is only 0x80 >>
            // 3 = 16, which would widen by repetition to 0x84.
            EXPECT_EQ(t->average[0], 0x80);
        } else {
            EXPECT_EQ(FindTexture(c.name), nullptr) << c.name;  // failed loads leave nothing in the cache
        }
    }
    Texture* t = nullptr;
    EXPECT_EQ(LoadNamedTexture("MISSING", t, 0), -1);
    // A missing file is told by the result alone. The EMPTY row left the status at invalid, so
    // finding Ok here also shows that a new load resets it.
    EXPECT_EQ(gTextureLoad.loadStatus, LoadStatusOk);
}

TEST_F(TextureFiles, RefusedPicturesGiveTheirMessages) {
    MakeDevice();
    // 1000 is not divisible by three, so no side fits.
    WritePic("BAD.raw", 1000);
    WritePic("HUGEALPHA.raw", 1024 * 1024);  // alpha companion of a 1024 side without colour
    // The explicit length of 10 matters: the fifth byte is zero and would end a plain C string
    // after four. The data stops inside the JPEG header, so decoding fails and gives the same
    // message as a file that is not there.
    dir_.Write("data/pic/cut.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10));
    gTextureLoad.refusalSize = 512;
    CheckPictureTexture(GetMaterial("BAD", 0, 0, 1, 0, 0, 0), "BAD");
    CheckPictureTexture(GetMaterial("HUGEALPHA", 0, 0, 1, 0, 0, 0), "HUGEALPHA");
    CheckPictureTexture(GetMaterial("cut.jpg", 0, 0, 1, 0, 0, 0), "cut.jpg");
    CheckPictureTexture(GetMaterial("NONE", 0, 0, 1, 0, 0, 0), "NONE");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"BAD : Invalid", "HUGEALPHA : Too big", "cut.jpg : Can't open",
                                                    "NONE : Can't open"}));
}

// The end of the name picks the format: ATEST gives one alpha bit, ALPHA four and ALP24 eight. The
// alpha file holds one byte a texel, and the colour file is found under the name without that
// ending.
TEST_F(TextureFiles, AlphaCompanionsAndPacking) {
    MakeDevice();
    // An alpha-tested file without its colour file: white, alpha-tested, side from the alpha file.
    std::string alpha(16, '\0');
    // Sixteen bytes make a 4 x 4 alpha file. 200 lies above the reference of 128 and 100 below it,
    // so the first two texels fall on either side of the test.
    alpha[0] = char(200);
    alpha[1] = char(100);
    dir_.Write("data/pic/LEAFATEST.raw", alpha);
    Texture* t = nullptr;
    ASSERT_EQ(LoadNamedTexture("LEAFATEST", t, 0), 0);
    EXPECT_EQ(t->width, 4);
    EXPECT_EQ(t->alphaRef, 128);
    EXPECT_EQ(t->format, uint32_t(gfx::FmtA1R5G5B5));
    EXPECT_EQ(Texel(t, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Texel(t, 1, 0), 0x00FFFFFFu);  // 100 < 128: alpha bit clear

    // A 2 x 2 colour file with an ALPHA companion: A4R4G4B4, blended.
    const uint8_t colour[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 16, 32, 48};
    dir_.Write("data/pic/GLOW.raw", std::string(reinterpret_cast<const char*>(colour), 12));
    // The length has to be given because the last alpha byte is zero.
    dir_.Write("data/pic/GLOWALPHA.raw", std::string("\xF0\x80\x10\x00", 4));
    ASSERT_EQ(LoadNamedTexture("GLOWALPHA", t, 0), 0);
    EXPECT_EQ(t->format, uint32_t(gfx::FmtA4R4G4B4));
    EXPECT_TRUE(t->flags & TextureBlendAlpha);
    // Alpha 0xF0 keeps its upper four bits, 0xF, which widen to 0xFF.
    EXPECT_EQ(Texel(t, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Texel(t, 1, 1), 0x00112233u);  // 4-bit channels widen by repetition

    dir_.Write("data/pic/SIGN.raw", std::string(12, '\x40'));
    dir_.Write("data/pic/SIGNALP24.raw", std::string(4, '\xFF'));
    ASSERT_EQ(LoadNamedTexture("SIGNALP24", t, 0), 0);
    EXPECT_EQ(t->format, uint32_t(gfx::FmtA8R8G8B8));
}

TEST_F(TextureFiles, Alp24FallsBackToFourBitsWithoutEightBitAlpha) {
    auto& formats = script_.adapters[0].textureFormats;
    // The format list is changed before MakeDevice, so the device is created without 8-bit alpha
    // on offer.
    formats.erase(std::find(formats.begin(), formats.end(), uint32_t(gfx::FmtA8R8G8B8)));
    MakeDevice();
    dir_.Write("data/pic/SIGN.raw", std::string(12, '\x40'));
    dir_.Write("data/pic/SIGNALP24.raw", std::string(4, '\xFF'));
    Texture* t = nullptr;
    ASSERT_EQ(LoadNamedTexture("SIGNALP24", t, 0), 0);
    EXPECT_EQ(t->format, uint32_t(gfx::FmtA4R4G4B4));
    // The colour 0x40 is cut to 4 and widened to 0x44; with the 8-bit format it would have stayed
    // 0x40.
    EXPECT_EQ(Texel(t, 0, 0), 0xFF444444u);
}

TEST(RawImages, PackersAndAlphaWeightedHalving) {
    const uint8_t p[4] = {0xFF, 0x84, 0x21, 0x90};
    EXPECT_EQ(PackRawTexel(RawOpaque, p), uint32_t((0xFF >> 3) << 11 | (0x84 >> 2) << 5 | 0x21 >> 3));
    // Alpha 0x90 is at least 128, so the top bit is set. The channels drop three bits each: 0xFF
    // to 31, 0x84 to 16, 0x21 to 4.
    EXPECT_EQ(PackRawTexel(RawAlpha1, p), 0x8000u | 31u << 10 | 16u << 5 | 4u);
    // The upper four bits of alpha, red, green and blue in that order: 9, F, 8, 2.
    EXPECT_EQ(PackRawTexel(RawAlpha4, p), 0x9F82u);
    // Only the alpha survives, as 9; the colour is forced to white.
    EXPECT_EQ(PackRawTexel(RawAlphaOnly, p), 0x9FFFu);
    EXPECT_EQ(PackRawTexel(RawAlpha8, p), 0x90FF8421u);

    // Red at alpha 255 and blue at alpha 0 average to pure red at half alpha; the opaque kind averages plainly.
    RawImage image;
    image.side = 2;
    image.rgba = {255, 0, 0, 255, 0, 0, 255, 0, 255, 0, 0, 255, 0, 0, 255, 0};
    // Halving works in place, so the second kind needs a copy taken beforehand.
    RawImage plain = image;
    HalveRawImage(image, RawAlpha4);
    EXPECT_EQ(image.side, 1);
    // Blue has weight 0 and drops out, leaving red at 255. Alpha itself is averaged plainly: (255
    // + 0 + 255 + 0) / 4 = 127, rounded down.
    EXPECT_EQ(image.rgba, (std::vector<uint8_t>{255, 0, 0, 127}));
    HalveRawImage(plain, RawOpaque);
    // The opaque kind writes 0 for alpha rather than an average, so that byte means nothing after
    // halving.
    EXPECT_EQ(plain.rgba, (std::vector<uint8_t>{127, 0, 127, 0}));
}

TEST_F(TextureFiles, CacheNamesBiasAndSerials) {
    MakeDevice();
    WritePic("Tyre.raw", 48);
    Texture* t = GetTexture("TYRE", 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(GetTexture("tyre", 3), t);  // case does not matter; the bias rises
    EXPECT_EQ(t->biasIndex, 3);
    GetTexture("TyRe", 0);
    EXPECT_EQ(t->biasIndex, 3);  // never lowered
    FreeAllTextures();
    // Freeing the textures starts the serials again at 1, so these calls use up 1 to 65533. The
    // next is 65534, after which the count returns to 1 and passes over 0.
    for (int i = 0; i < 65533; ++i) NextTextureSerial();
    EXPECT_EQ(NextTextureSerial(), 65534);
    EXPECT_EQ(NextTextureSerial(), 1);
}

TEST_F(TextureFiles, DdsCacheConvertsOnceAndJpegsLoad) {
    MakeDevice();
    gTextureLoad.ddsMode = 1;
    gTextureLoad.compressedAvailable = 1;
    WritePic("ROAD.raw", 8 * 8 * 3, 0x60);
    Texture* t = nullptr;
    ASSERT_EQ(LoadNamedTexture("ROAD", t, 0), 0);
    EXPECT_EQ(t->format, uint32_t(gfx::FmtDXT1));
    EXPECT_EQ(gTextureLoad.converted, 1);
    // Without this the second load would not show that the picture comes back from the converted
    // file. The counter staying at 1 below is the proof that no second conversion ran.
    DestroyTexture(t);
    ASSERT_EQ(LoadNamedTexture("ROAD", t, 0), 0);  // from data/dds now
    EXPECT_EQ(gTextureLoad.converted, 1);
    EXPECT_EQ(t->format, uint32_t(gfx::FmtDXT1));

    gfx::Image image;
    image.width = image.height = 8;
    image.argb.assign(64, 0xFF336699u);
    std::vector<uint8_t> bmp;
    ASSERT_TRUE(gfx::EncodeBmp(image, bmp));  // not a JPEG: refused as undecodable
    dir_.Write("data/pic/bkg_title.jpg", std::string(bmp.begin(), bmp.end()));
    gTextureLoad.ddsMode = 0;
    // The three failures have their own codes: -3 for a file that is there but cannot be decoded,
    // -2 for one that is absent and -1 for an empty path.
    EXPECT_EQ(LoadTextureFile("bkg_title.jpg", "data/pic/bkg_title.jpg", t, 0, 0), -3);
    EXPECT_EQ(LoadTextureFile("nothing.jpg", "data/pic/nothing.jpg", t, 0, 0), -2);
    EXPECT_EQ(LoadTextureFile("x", "", t, 0, 0), -1);
}

TEST_F(NullEngine, MaterialsShareAndDelete) {
    MakeDevice();
    Texture* t = nullptr;
    ASSERT_EQ(CreateTextureEntry("SKIN", 8, 8, gfx::FmtR5G6B5, t, false, 0, 1, 0), 0);
    Material* a = CreateMaterial(t, 1, 0, 1, 0, 0);
    // The same texture and flags give back the existing material; a change in one flag makes a new
    // one.
    EXPECT_EQ(CreateMaterial(t, 1, 0, 1, 0, 0), a);
    Material* b = CreateMaterial(t, 0, 0, 1, 0, 0);
    Material* c = CreateMaterial(t, 0, 1, 1, 0, 0);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_EQ(FindMaterialByTextureName("skin", 0, 1, 1, 0, 0), c);
    EXPECT_EQ(FindMaterialByTextureName("OTHER", 0, 1, 1, 0, 0), nullptr);
    // Each call removes one material and returns 1, or 0 once none is left, so clearing a texture
    // means calling until 0. Three distinct materials were made above, hence three ones.
    EXPECT_EQ(DeleteMaterialsOfTexture(t), 1);
    EXPECT_EQ(DeleteMaterialsOfTexture(t), 1);
    EXPECT_EQ(DeleteMaterialsOfTexture(t), 1);
    EXPECT_EQ(DeleteMaterialsOfTexture(t), 0);

    Material* missing = GetMaterial("NOFILE", 0, 0, 1, 0, 0, 0);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->texture, nullptr);
    // A real texture is bound first, so the empty binding below can only come from ApplyMaterial
    // and not from the starting state.
    SetStageTexture(0, t);
    ApplyMaterial(missing, 0x142);
    EXPECT_EQ(StageBinding(0), nullptr);
    EXPECT_EQ(RequestedRenderState(gfx::RsAlphaTestEnable), 0u);

    t->flags |= TextureBlendAlpha;
    uint8_t last = 0;
    // The bits of i spread over three arguments: bit 0, bit 1 and the remaining six. That makes
    // 256 different materials, so none is shared and each takes a new serial. The serial is a byte
    // that goes from 255 to 1 and leaves out 0.
    for (int i = 0; i < 256; ++i) last = CreateMaterial(t, i & 1, (i >> 1) & 1, 0, 0, i >> 2)->alphaSerial;
    EXPECT_EQ(last, 1);  // the 256th serial after 255 is 1
    EXPECT_EQ(MaterialVertexFormat(0, 1), 1);
    EXPECT_EQ(MaterialVertexFormat(1, 0), 10);
    EXPECT_EQ(MaterialVertexFormat(0, 0), 4);
}

TEST_F(NullEngine, FogRangeAndSwitch) {
    MakeDevice();
    SetFogRange(0x123456, 100, 300);
    const auto constants = state_->Find(NullCall::SetVertexShaderConstant);
    ASSERT_EQ(constants.size(), 1u);
    // Register 90 is the c90 the haze shaders read as fog = z * x + y. With the range 100 to 300,
    // x = -1 / 200 and y = 300 / 200, so fog is 1 at z 100 and 0 at z 300. The third value is 100
    // / 200.
    EXPECT_EQ(constants[0]->a, 90);
    EXPECT_FLOAT_EQ(constants[0]->floats[0], -0.005f);
    EXPECT_FLOAT_EQ(constants[0]->floats[1], 1.5f);
    EXPECT_FLOAT_EQ(constants[0]->floats[2], 0.5f);
    SetFogMode(2);
    SetFogEnabled(true);
    EXPECT_EQ(RequestedRenderState(gfx::RsFogEnable), 1u);
    // The colour reaches the device with each channel halved: 0x12, 0x34, 0x56 become 0x09, 0x1A,
    // 0x2B.
    EXPECT_EQ(RequestedRenderState(gfx::RsFogColor), 0x091A2Bu);
    SetFogEnabled(false);
    EXPECT_EQ(RequestedRenderState(gfx::RsFogEnable), 0u);
    SetFogEnabled(true);
    EXPECT_EQ(RequestedRenderState(gfx::RsFogEnable), 1u);
    // Switching fog off and on again must not lose the mode chosen before.
    EXPECT_EQ(gFog.mode, 2);
    // Render states hold 32-bit integers, so a float is passed as its bit pattern.
    EXPECT_EQ(RequestedRenderState(gfx::RsFogEnd), gfx::FloatBits(300.0f));
}

TEST_F(NullEngine, ShaderTextsAssembleAndCache) {
    EXPECT_EQ(BuildShaderText(0, 1, false), "vs.1.1\nm4x4 oPos,v0,c0\nmov oD0,v5\nmov oT0,v8\n");
    // With haze the position goes through r0 first, because the fog line needs its z and output
    // registers cannot be read in vs.1.1. Without haze it is written straight to oPos.
    EXPECT_EQ(BuildShaderText(5, 0, true),
              "vs.1.1\nm4x4 r0,v0,c0\nmov oPos,r0\nmad oFog,r0.z,c90.x,c90.y\n"
              "dp3 r0.x,v3,c7\nmov r1,c8\nmad r2.xyzw,r0.x,c9,r1\nmul oD0.xyz,v5,r2\n\nmov oD0.w,c92.w\n");
    EXPECT_EQ(BuildShaderText(7, 3, false), "vs.1.1\nm4x4 oPos,v0,c0\nadd oD0,v6,v6\nmov oT0,v8\n");
    // All 136 texts (17 kinds, 4 variants, with and without haze) are valid for the translator.
    int valid = 0;
    for (int haze = 0; haze < 2; ++haze)
        for (int kind = 0; kind <= 16; ++kind)
            for (int variant = 0; variant < 4; ++variant) {
                const std::string text = BuildShaderText(kind, variant, haze != 0);
                gfx::ShaderProgram program;
                std::string error;
                EXPECT_EQ(gfx::AssembleShader(text.data(), text.size(), program, &error), gfx::Result::Ok)
                    << kind << " " << variant << " " << error;
                // A text counts only if its program sets the lowest output bit, so one that
                // assembles but leaves that output unwritten still fails the total.
                valid += (program.outputsWritten & 1) != 0;
            }
    EXPECT_EQ(valid, 136);
    EXPECT_EQ(ShaderVertexFormat(8, 1), 1);
    EXPECT_EQ(ShaderVertexFormat(0, 1), 10);

    MakeDevice();
    SetShaderKind(3, 0, 1);
    SetShaderKind(3, 0, 1);
    // The second request finds the shader made by the first.
    EXPECT_EQ(Count(NullCall::CreateVertexShader), 1);
    // The two switches form the variant as first + 2 * second, so (0, 1) is variant 2 here and (1,
    // 0) is variant 1 for kind 9 below.
    EXPECT_TRUE(gfx::IsShaderHandle(ShaderHandle(3, 2)));
    ResetGraphicsDevice();
    SetShaderKind(3, 0, 1);
    // A device reset discards the shaders, and the next request makes this one again. The count
    // runs on from before the reset.
    EXPECT_EQ(Count(NullCall::CreateVertexShader), 2);
    // A creation failure falls back to the format's FVF code and is not retried.
    state_->script.failures = {{NullCall::CreateVertexShader, 0, gfx::Result::OutOfVideoMemory}};
    SetShaderKind(9, 1, 0);
    SetShaderKind(9, 1, 0);
    // In Direct3D's FVF bits this is position 0x002, diffuse 0x040, specular 0x080 and one texture
    // set 0x100.
    EXPECT_EQ(ShaderHandle(9, 1), 0x1C2u);
    EXPECT_EQ(Count(NullCall::CreateVertexShader), 3);
}

TEST_F(TextureFiles, BuiltInsPlatesAndSpecialNames) {
    MakeDevice();
    WritePic("TYRE.raw", 1024 * 1024 * 3);  // above its refusal size of 512
    // Pictures that are missing or too big do not fail the whole set; they are only reported as
    // messages.
    ASSERT_EQ(CreateBuiltInTextures(), 1);
    ASSERT_NE(gBuiltIn.plainWhite, nullptr);
    ASSERT_NE(gBuiltIn.plainWhite->texture, nullptr);
    EXPECT_EQ(gBuiltIn.plainWhite->texture->width, 16);
    EXPECT_NE(std::find(Messages().begin(), Messages().end(), "TYRE : Too big"), Messages().end());
    EXPECT_NE(std::find(Messages().begin(), Messages().end(), "LEAF0ATEST : Can't open"), Messages().end());
    ASSERT_NE(gBuiltIn.mirror, nullptr);
    EXPECT_EQ(gBuiltIn.mirror->texture->pool, int(gfx::PoolDefault));
    uint8_t sky = 0;
    EXPECT_EQ(GetObjectMaterial("S_MIRR", 1, false, 0, sky), gBuiltIn.mirror);
    EXPECT_EQ(GetObjectMaterial("s_clock_rally", 1, false, 0, sky), gBuiltIn.clocks);
    EXPECT_EQ(GetObjectMaterial("", 1, false, 0, sky), gBuiltIn.plainWhite);
    EXPECT_EQ(GetObjectMaterial("", 2, true, 0, sky), gBuiltIn.untexturedReflective);
    EXPECT_EQ(gCollected.count, 1);
    // The sky has no material of its own: the default one is returned and the last argument is set
    // to tell the caller.
    EXPECT_EQ(GetObjectMaterial("s_sky", 0, false, 0, sky), DefaultMaterial());
    EXPECT_EQ(sky, 1);

    // A plate is exactly eight characters with no terminating zero; short ones are padded.
    const char plate[8] = {'K', 'V', '-', '1', '2', '3', ' ', ' '};
    EXPECT_EQ(GetNumberPlate(plate), 0);
    EXPECT_EQ(GetNumberPlate(plate), 0);
    // Equal text shares a slot, and the slot counts its users.
    EXPECT_EQ(gPlateSlots[0].count, 2);
    ASSERT_NE(gBuiltIn.plateColour[0], nullptr);
    EXPECT_EQ(GetObjectMaterial("s_plate", 1, false, 0, sky), gBuiltIn.plateColour[0]);
    // Plates P01 to P31 take the remaining slots, which fills all 32.
    for (int i = 1; i < 32; ++i) {
        char text[8] = {'P', char('0' + i / 10), char('0' + i % 10), 0, 0, 0, 0, 0};
        EXPECT_EQ(GetNumberPlate(text), i);
    }
    const char extra[8] = {'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X'};
    // With no slot free, a new plate falls back to slot 0 and is counted there as one more user,
    // besides leaving a message.
    EXPECT_EQ(GetNumberPlate(extra), 0);
    EXPECT_EQ(Messages().back(), "Could not get number plate");
    EXPECT_EQ(gPlateSlots[0].count, 3);
    EXPECT_EQ(ListRowScale(38), 1.0f);
    EXPECT_EQ(ListRowScale(76), 0.5f);
    EXPECT_EQ(SetBackgroundPicture(nullptr), 0);
    EXPECT_EQ(gBackgroundMaterial, nullptr);
}

TEST_F(TextureFiles, ScreenshotsAreNumberedAndNeverOverwrite) {
    MakeDevice(64, 48);
    gConfig.nextShot = 41;
    Dev()->Clear(gfx::ClearTarget, 0xFF204080u, 1.0f, 0);
    gScreenshot.requested = true;
    TakeScreenshot();
    EXPECT_FALSE(gScreenshot.requested);
    EXPECT_EQ(gConfig.nextShot, 42);
    EXPECT_EQ(Messages().back(), "data/shots/qzt_00000041.bmp");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(dir_.File("data/shots/qzt_00000041.bmp"), bytes));
    EXPECT_EQ(bytes[0], 'B');
    // The header takes 54 bytes. A row is 64 x 3 = 192 bytes, already a multiple of four, so BMP
    // adds no padding.
    EXPECT_EQ(bytes.size(), 54u + 64u * 3u * 48u);
    EXPECT_EQ(bytes[54], 0x80);  // blue, green, red of the first pixel
    EXPECT_EQ(bytes[56], 0x20);

    // This takes the number due next, so the shot must move on to 43 and leave 44 as the following
    // one.
    dir_.Write("data/shots/qzt_00000042.bmp", "keep");
    TakeScreenshot();
    EXPECT_EQ(gConfig.nextShot, 44);
    ASSERT_TRUE(platform::ReadWholeFile(dir_.File("data/shots/qzt_00000042.bmp"), bytes));
    EXPECT_EQ(bytes.size(), 4u);

    // These are static so that the reply lambda can reach them without a capture.
    static int lastResult = -1;
    static std::string lastName;
    gScreenshotReply = [](int, const char* name, int result) {
        lastResult = result;
        lastName = name;
    };
    struct Case {
        const char* name;
        int result;
        const char* saved;
    };
    const Case cases[] = {{"mine", 0, "data/shots/mine.bmp"},
                          {"../escape", 3, nullptr},
                          {"mine", 3, nullptr},  // exists now: never replaced
                          {"", 0, "data/shots/qzt_00000044.bmp"}};
    for (const Case& c : cases) {
        // The connection is put back to 8 after each shot, so every request has to set it again.
        gScreenshot.connection = 2;
        std::snprintf(gScreenshot.name, sizeof gScreenshot.name, "%s", c.name);
        TakeScreenshot();
        EXPECT_EQ(lastResult, c.result) << c.name;
        if (c.saved) {
            EXPECT_TRUE(platform::IsRegularFile(c.saved)) << c.name;
        }
        EXPECT_EQ(gScreenshot.connection, 8);
    }
    // This is where the name with the parent step would have landed, seen from data/shots.
    EXPECT_FALSE(platform::IsRegularFile("data/escape.bmp"));
    // The reply hook is global and would otherwise stay in place for later tests.
    gScreenshotReply = nullptr;
}

TEST(VertexColours, PackersAndLighting) {
    EXPECT_EQ(colours::PackColour(250, 140, 120), 0xFFFA8C78u);
    EXPECT_EQ(colours::PackColour565(255, 255, 255), 0xFFFFu);
    EXPECT_EQ(colours::PackColour555(255, 255, 255), 0x7FFFu);
    EXPECT_EQ(colours::PackColour888(1, 2, 3), 0x010203u);
    // Normals are 16.16 fixed point, so 65536 is a length of 1.
    const int32_t up[3] = {0, 0, 65536}, down[3] = {0, 0, -65536};
    ColourRecord unlit{10, 20, 30, 1};
    // The fourth field set to 1 bypasses the lighting: 10, 20, 30 come out unchanged as 0A, 14,
    // 1E.
    EXPECT_EQ(LightVertex(down, unlit, 0), 0xFF0A141Eu);
    // A normal facing away from the sun gets the ambient term only.
    gLighting = LightingEnvironment{};
    gLighting.sunDirection[2] = 65536;
    gLighting.sunColour[0] = gLighting.sunColour[1] = gLighting.sunColour[2] = 100;
    gLighting.ambientBase[0] = gLighting.ambientBase[1] = gLighting.ambientBase[2] = 64;
    gOverBright = 0;
    ColourRecord grey{200, 200, 200, 0};
    EXPECT_EQ(LightVertex(down, grey, 0), 0xFF323232u);  // 64 x 200 >> 8 = 50
    EXPECT_EQ(LightVertex(up, grey, 0), 0xFF808080u);    // (64 + 100) x 200 >> 8 = 128
    gOverBright = 1;
    // (64 + 100) x 200 = 32800, and shifted by 9 instead of 8 that is 64.
    EXPECT_EQ(LightVertex(up, grey, 0), 0xFF404040u);    // one more bit of shift
    gLighting = LightingEnvironment{};
}

TEST_F(TextureFiles, SkinPurgeKeepsTheLimit) {
    MakeDevice();
    gRaceCarCount = 30;
    // The limits here fit 2 x cars + 8: 68 for 30 cars, 12 for two.
    EXPECT_EQ(SkinLimit(), 68);
    gRaceCarCount = 2;
    EXPECT_EQ(SkinLimit(), 12);
    ASSERT_EQ(CreateBuiltInTextures(), 1);
    dir_.Write("data/skins/XRG_DEFAULT.jpg", "");
    gTextureLoad.folderMode = 1;
    gConfig.localSkinsDds = 0;
    // Twelve skins made directly in the cache, as loads would leave them; the default one is never purged.
    for (int i = 0; i < 12; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, i == 0 ? "XRG_DEFAULT" : "XRG_S%02d", i);
        Texture* t = nullptr;
        // The rising serials record the age of the skins, and the purge below takes the lowest
        // first, passing over the default one.
        ASSERT_EQ(CreateTextureEntry(name, 8, 8, gfx::FmtR5G6B5, t, false, 1, 1, NextTextureSerial()), 0);
        CreateMaterial(t, 1, 0, 0, 0, 0);
        CreateMaterial(t, 1, 1, 0, 0, 0);
    }
    LogLines().clear();
    uint8_t sky = 0;
    // Room is made for the newcomer before it loads: 12 in use + 1 - limit 12 = 1 to go. The file
    // is missing, so no texture is added and 11 remain.
    GetObjectMaterial("XRG_NEW", 1, false, 0, sky);  // missing file: a material without texture, after the purge
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Must purge 1 skin", "Deleted 2 materials for XRG_S01"}));
    EXPECT_EQ(FindTexture("XRG_S01"), nullptr);
    gRaceCarCount = 1;  // limit 10: 11 in use, two go
    LogLines().clear();
    GetObjectMaterial("XRG_NEW2", 1, false, 0, sky);
    EXPECT_EQ(LogLines().front(), "Must purge 2 skins");
    EXPECT_EQ(FindTexture("XRG_S02"), nullptr);
    EXPECT_EQ(FindTexture("XRG_S03"), nullptr);
    EXPECT_NE(FindTexture("XRG_DEFAULT"), nullptr);
    gRaceCarCount = 0;
}

TEST_F(TextureFiles, NamesThatLeaveTheirFolderAreRefused) {
    MakeDevice();
    // 48 bytes are a valid 4 x 4 picture, so only the name can be the reason for the refusal.
    dir_.Write("data/secret.raw", std::string(48, 'x'));
    gTextureLoad.folderMode = 0;
    Texture* t = nullptr;
    EXPECT_EQ(LoadNamedTexture("../secret", t, 0), -1);
    EXPECT_EQ(t, nullptr);
    gTextureLoad.folderMode = 1;
    // Backslashes count as separators too, even behind a proper skin prefix, and a path from the
    // root is refused as well.
    EXPECT_EQ(LoadNamedTexture("XRG_..\\..\\x", t, 0), -1);
    EXPECT_EQ(LoadNamedTexture("/etc/x", t, 0), -1);
    EXPECT_EQ(TextureCount(), 0);
}
