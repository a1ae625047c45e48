/*
 * Tests the start-up code that turns the graphics device's answers into services, settings and log
 * lines. FakeGraphics stands in for the device: a test sets its fields, calls
 * SetPixelFormatRoutines or LogGraphicsCaps, then reads gStartupServices, gConfig and the log
 * file. Those globals outlive a test, so the fixture resets them before and after each one and
 * runs it in a temporary folder.
 */
#include "program/graphics_start.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/startup_log.h"
#include "core/startup_services.h"
#include "platform/system/files.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

class FakeGraphics final : public GraphicsSubsystem {
public:
    const AdapterRecord* GetCurrentAdapter() override { return &adapter; }
    bool GetDeviceCaps(DeviceCaps& out) override {
        out = caps;
        return true;
    }
    int GetBackBufferFormat() override { return format; }
    bool BackBufferFormatChanged() override { return changed; }
    void ClearBackBufferFormatChange() override { changed = false; }
    AdapterRecord adapter;
    DeviceCaps caps;
    int format = FormatX8R8G8B8;
    bool changed = true;
};

DeviceCaps FullCaps() {
    DeviceCaps c;
    c.maxTextureWidth = 4096;
    c.maxTextureHeight = 2048;
    c.maxAnisotropy = 16;
    c.maxSimultaneousTextures = 4;
    c.stencilOps = c.texOpSelect = c.texOpModulate = c.texOpModulate2x = true;
    c.dynamicTextures = c.dxt1 = c.dxt3 = true;
    return c;
}

class GraphicsStartTest : public ::testing::Test {
protected:
    // The working folder is checked first because Log() opens the log by its bare name. A failed
    // ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(cwd_.Ok());
        ResetStartupLog();
        ResetStartupServices();
        SetConfigDefaults();
        InstallGraphicsSubsystem(&graphics_);
    }
    // The fake is a member of the fixture and dies after TearDown, so it is uninstalled here to
    // leave no pointer to it behind.
    void TearDown() override {
        InstallGraphicsSubsystem(nullptr);
        ResetStartupServices();
        ResetConfig();
        ResetStartupLog();
    }
    std::string Log() {
        std::vector<uint8_t> bytes;
        platform::ReadWholeFile(DefaultLogFileName, bytes);
        return std::string(bytes.begin(), bytes.end());
    }
    // The order of declaration matters: cwd_ is built from dir_.Path(), and members are destroyed
    // in reverse, so cwd_ ends before the folder it uses.
    TempDir dir_;
    ScopedWorkingFolder cwd_{dir_.Path()};
    FakeGraphics graphics_;
};

TEST_F(GraphicsStartTest, PixelFormats) {
    // The row order is part of the test. Format 99 is not recognised and keeps what the row above
    // it set, 16 bits and Bits555; placed after a 32-bit row it would have to expect 32 and
    // Bits32.
    struct Case { int format; const char* name; int bits; PixelPacking packing; } cases[] = {
        {FormatA8R8G8B8, "A888", 32, PixelPacking::Bits32},
        {FormatR5G6B5, "565", 16, PixelPacking::Bits565},
        {FormatX1R5G5B5, "X555", 16, PixelPacking::Bits555},
        {99, "unknown", 16, PixelPacking::Bits555},  // routine unchanged
        {FormatX8R8G8B8, "X888", 32, PixelPacking::Bits32},
    };
    for (const Case& c : cases) {
        graphics_.format = c.format;
        // Raised again for each row, so that the check below proves this call cleared it.
        graphics_.changed = true;
        EXPECT_STREQ(SetPixelFormatRoutines(), c.name);
        EXPECT_EQ(gStartupServices.bitsPerPixel, c.bits) << c.name;
        EXPECT_EQ(gStartupServices.packing, c.packing) << c.name;
        EXPECT_FALSE(graphics_.changed);
    }
    graphics_.adapter.desktopWidth = 1280;
    ASSERT_NE(GetCurrentAdapter(), nullptr);
    EXPECT_EQ(GetCurrentAdapter()->desktopWidth, 1280);
    InstallGraphicsSubsystem(nullptr);
    EXPECT_EQ(GetCurrentAdapter(), nullptr);
}

TEST_F(GraphicsStartTest, CapabilitiesAreLoggedAndSettingsLowered) {
    graphics_.caps = FullCaps();
    gConfig.mipFilter = 16;
    gConfig.halfTexRes = 0;
    EXPECT_TRUE(LogGraphicsCaps());
    // FullCaps gives 4096 by 2048, and the smaller side is the limit.
    EXPECT_EQ(gStartupServices.caps.maxTextureSize, 2048);
    EXPECT_EQ(gConfig.mipFilter, 16);
    EXPECT_EQ(gConfig.shadowMode, 2);
    EXPECT_EQ(gConfig.halfTexRes, 0);
    std::string log = Log();
    for (const char* line : {"max texture size 2048", "can do shadows", "can use 2x tex", "can do multi tex",
                             "can use dynamic tex", "can use compressed tex"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }

    // Each row takes one ability away from the full set. Losing either DXT format is enough to
    // lose compressed textures, while a lower anisotropy leaves shadows alone.
    struct Case { const char* name; void (*change)(DeviceCaps&); const char* line; } cases[] = {
        {"no DXT3", [](DeviceCaps& c) { c.dxt3 = false; }, "can't use compressed tex"},
        {"no DXT1", [](DeviceCaps& c) { c.dxt1 = false; }, "can't use compressed tex"},
        {"no stencil", [](DeviceCaps& c) { c.stencilOps = false; }, "can't do shadows"},
        {"no modulate", [](DeviceCaps& c) { c.texOpModulate = false; }, "can't use 2x tex"},
        {"one texture", [](DeviceCaps& c) { c.maxSimultaneousTextures = 1; }, "can't do multi tex"},
        {"anisotropy 4", [](DeviceCaps& c) { c.maxAnisotropy = 4; }, "can do shadows"},
    };
    for (const Case& c : cases) {
        ResetStartupServices();
        // Without this a line logged by an earlier row could satisfy the search: the first two
        // rows expect the same text.
        platform::DeletePath(DefaultLogFileName);
        graphics_.caps = FullCaps();
        c.change(graphics_.caps);
        // LogGraphicsCaps lowers these settings in place, so they go back up for each row. After
        // "no DXT3", for instance, halfTexRes is left at 1.
        gConfig.mipFilter = 16;
        gConfig.halfTexRes = 0;
        gConfig.shadowMode = 2;
        bool compressed = LogGraphicsCaps();
        EXPECT_NE(Log().find(c.line), std::string::npos) << c.name;
        EXPECT_EQ(gConfig.halfTexRes, compressed ? 0 : 1) << c.name;
        EXPECT_EQ(gConfig.shadowMode, gStartupServices.caps.shadows ? 2 : 0) << c.name;
        EXPECT_EQ(gStartupServices.use2xBlend, gStartupServices.caps.blend2x) << c.name;
        EXPECT_EQ(gStartupServices.useMultiTexture, gStartupServices.caps.multiTexture) << c.name;
        // The name is made a std::string because == on two char pointers would compare addresses.
        EXPECT_EQ(gConfig.mipFilter, std::string(c.name) == "anisotropy 4" ? 4 : 16) << c.name;
    }
    graphics_.caps = FullCaps();
    graphics_.caps.maxAnisotropy = 0;
    gConfig.mipFilter = 16;
    LogGraphicsCaps();
    EXPECT_EQ(gConfig.mipFilter, 2);  // at least 2
}

}  // namespace
