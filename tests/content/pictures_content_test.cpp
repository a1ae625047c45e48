// The generated built-in pictures: every file has a square power-of-two size, and the graphics start-up on the
// null device loads all of them without a message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/message_sink.h"
#include "graphics/builtin_textures.h"
#include "graphics/device_state.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/textures.h"
#include "pictures.h"
#include "platform/gfx/null_device.h"
#include "platform/system/files.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

// At namespace scope because the sink that fills it is a lambda that captures nothing.
std::vector<std::string> gPictureMessages;

// Clearing the lowest set bit leaves zero only when there was a single one: 8 & 7 is 0, but 6 & 5
// is 4. Zero itself is ruled out first.
bool IsPowerOfTwo(uint64_t n) { return n && !(n & (n - 1)); }

TEST(PictureContent, FilesAreSquarePowersOfTwo) {
    TempDir dir;
    ASSERT_TRUE(GeneratePictures(dir.Path()));
    for (const PictureFile& p : BuiltInPictures()) {
        for (int alpha = 0; alpha < 2; ++alpha) {
            const char* name = alpha ? p.alphaName : p.colourName;
            // An empty name means the picture has no file of that sort.
            if (!name[0]) continue;
            uint64_t bytes = 0;
            ASSERT_TRUE(platform::GetFileSize(dir.File(std::string("data/pic/") + name + ".raw"), bytes)) << name;
            const uint64_t perPixel = alpha ? 1 : 3;
            ASSERT_EQ(bytes % perPixel, 0u) << name;
            // Finds the smallest power of two whose square holds all pixels. A colour file of
            // 12288 bytes has 4096 pixels and gives 64, which matches exactly; 5000 pixels would
            // give 128 and fail the size check below. An empty file fails too, as side stays 1.
            uint64_t side = 1;
            while (side * side < bytes / perPixel) side *= 2;
            EXPECT_EQ(side * side * perPixel, bytes) << name;
            EXPECT_TRUE(IsPowerOfTwo(side)) << name;
        }
    }
}

TEST(PictureContent, BuiltInTexturesLoadWithoutMessages) {
    TempDir dir;
    ASSERT_TRUE(GeneratePictures(dir.Path()));
    ScopedWorkingFolder here(dir.Path());
    ASSERT_TRUE(here.Ok());
    SetConfigDefaults();
    gTextureLoad = TextureLoadControl{};
    gGraphicsServices = GraphicsServices{};
    // Installed ahead of the start-up calls, so a message from any of them counts, not only those
    // from texture loading.
    gMessageSink = [](MessageKind, const char* text) { gPictureMessages.push_back(text); };
    ResetFrameState();
    SetGraphicsSystemFactory([] { return std::unique_ptr<gfx::System>(gfx::CreateNullSystem()); });
    ASSERT_EQ(PreinitGraphics(1, -1, 0), 0);
    ASSERT_EQ(CreateGraphicsDevice(nullptr, 0, 0), 0);
    ASSERT_EQ(CreateBuiltInTextures(), 1);
    // The streamed part is evaluated only on failure, so front() is never called on an empty list.
    EXPECT_TRUE(gPictureMessages.empty()) << gPictureMessages.front();
    for (Material* m : {gBuiltIn.leaves[0], gBuiltIn.leaves[3], gBuiltIn.raceLine, gBuiltIn.discSolid,
                        gBuiltIn.discDrilled, gBuiltIn.tyre, gBuiltIn.logo, gBuiltIn.dust, gBuiltIn.needleCentre,
                        gBuiltIn.light, gBuiltIn.start, gBuiltIn.button, gBuiltIn.smallButton, gBuiltIn.flags,
                        gBuiltIn.sign}) {
        ASSERT_NE(m, nullptr);
        EXPECT_NE(m->texture, nullptr);
    }
    EXPECT_EQ(gBuiltIn.leaves[0]->texture->alphaRef, 128);
    EXPECT_EQ(gBuiltIn.sign->texture->format, uint32_t(gfx::FmtA8R8G8B8));
    EXPECT_LE(gBuiltIn.discSolid->texture->width, 256);
    EXPECT_LE(gBuiltIn.tyre->texture->width, 512);
    EXPECT_EQ(gBuiltIn.tyre->texture->width % 8, 0);  // eight tyre bands
    ShutdownGraphics();
    gDeviceState = DeviceState{};
    // These globals outlive the test: the factory and sink are put back so that later tests in the
    // same process do not get the null device or add to this list.
    SetGraphicsSystemFactory([] { return gfx::CreateGlSystem(); });
    gMessageSink = nullptr;
}

}  // namespace
