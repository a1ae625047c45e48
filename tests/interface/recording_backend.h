// A text backend that records every call: textures, batches, vertices and quads.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "interface/text_backend.h"

struct RecordedVertex {
    float x, y;
    uint32_t colour;
    float u, v;
};

struct RecordedBatch {
    int material;
    std::vector<RecordedVertex> vertices;
    std::vector<std::array<int, 4>> quads;
};

class RecordingBackend : public TextBackend {
public:
    struct Texture {
        std::string name;
        std::vector<uint32_t> pixels;
        int width, height;
    };
    std::vector<Texture> textures;
    std::vector<RecordedBatch> batches;  // drawn batches, in order
    bool failTextures = false;
    int blendChanges = 0;

    int CreateAlphaTexture(const char* name, const uint32_t* pixels, int width, int height, int) override {
        if (failTextures) return NoTextMaterial;
        textures.push_back({name, std::vector<uint32_t>(pixels, pixels + size_t(width) * height), width, height});
        return int(textures.size()) - 1;
    }
    bool UpdateTextureBlock(int material, int x, int y, const uint32_t* pixels, int width, int height) override {
        if (material < 0 || material >= int(textures.size())) return false;
        Texture& t = textures[size_t(material)];
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                if (x + c < t.width && y + r < t.height)
                    t.pixels[size_t((y + r) * t.width + x + c)] = pixels[size_t(r * width + c)];
        return true;
    }
    void ReleaseTexture(int) override {}
    void Begin2DBatch(int material) override {
        open_ = RecordedBatch{material, {}, {}};
    }
    int Add2DVertex(float x, float y, uint32_t colour, float u, float v) override {
        open_.vertices.push_back({x, y, colour, u, v});
        return int(open_.vertices.size()) - 1;
    }
    void Add2DQuad(int a, int b, int c, int d) override { open_.quads.push_back({a, b, c, d}); }
    void Flush2DBatch() override {
        batches.push_back(open_);
        open_.vertices.clear();
        open_.quads.clear();
    }
    void SetAlphaBlend(bool) override { ++blendChanges; }
    int FindNamedMaterial(const char*) override { return 1000; }

private:
    RecordedBatch open_{};
};
