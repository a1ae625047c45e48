// A GL device on the software rasteriser for the tests that draw cars and save their pictures: a temporary working
// folder, the built-in textures, no over-bright lighting; the pictures go into the build folder.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/builtin_textures.h"
#include "graphics/colours.h"
#include "graphics/mesh.h"
#include "scene/skins.h"
#include "support/cpu_raster.h"
#include "support/gl_engine.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

class GlCarFixture : public ::testing::Test {
protected:
    GlCarFixture(int width, int height) : width_(width), height_(height) {}
    void SetUp() override {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) folder_ = cwd;
        folderGuard_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        std::string error;
        ASSERT_TRUE(StartGlEngine(width_, height_, &error)) << error;
        gOverBright = 0;
        ASSERT_EQ(CreateBuiltInTextures(), 1);
        gSkinSettings = SkinSettings{};
    }
    void TearDown() override {
        FreeAllMeshes();
        StopGlEngine();
        gOverBright = 1;
        folderGuard_.reset();
    }
    void Save(const std::string& png, const std::vector<uint32_t>& px) const {
        cpuraster::SavePng((folder_ + "/" + png).c_str(), px, width_, height_);
    }

    TempDir dir_;
    std::string folder_;
    std::unique_ptr<ScopedWorkingFolder> folderGuard_;

private:
    int width_, height_;
};
