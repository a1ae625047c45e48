// Vertex formats by index, and the wrappers of device vertex and index buffers. Every wrapper is listed, so the
// dynamic ones can be released before a device reset and made again after it without their owners noticing.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gfx/gfx_device.h"

constexpr int VertexFormatCount = 14;
constexpr int MaterialFormatIndex = 14;  // mesh parts: the format of the part's material

uint32_t GetVertexFVF(int format);
uint32_t GetVertexStride(int format);
inline uint32_t GetIndexSize(int is32) { return is32 ? 4 : 2; }
inline uint32_t GetIndexFormat(int is32) { return is32 ? gfx::FmtIndex32 : gfx::FmtIndex16; }

struct VertexBuffer {
    uint8_t* locked = nullptr;
    std::unique_ptr<gfx::VertexBuffer> buffer;
    uint32_t usage = 0;
    uint32_t fvf = 0;
    uint32_t count = 0;
    int baseVertex = 0;
    int format = 0;
    uint32_t stride = 0;
    VertexBuffer* prev = nullptr;
    VertexBuffer* next = nullptr;

    static int Create(int format, uint32_t usage, uint32_t fvf, uint32_t count, VertexBuffer*& out);
    // Already locked: the same pointer, whatever range is asked. -1 when it cannot be locked (or was released).
    int Lock(uint32_t flags, uint8_t*& out, uint32_t first, uint32_t count);
    int Unlock();
    void Release();
    ~VertexBuffer();
};

struct IndexBuffer {
    uint8_t* locked = nullptr;
    std::unique_ptr<gfx::IndexBuffer> buffer;
    uint32_t usage = 0;
    uint32_t count = 0;
    int is32 = 0;
    uint32_t indexSize = 2;
    IndexBuffer* prev = nullptr;
    IndexBuffer* next = nullptr;

    static int Create(int is32, uint32_t usage, uint32_t count, IndexBuffer*& out);
    int Lock(uint32_t flags, uint8_t*& out, uint32_t first, uint32_t count);
    int Unlock();
    void Release();
    ~IndexBuffer();
};

void BindVertexBuffer(VertexBuffer* buffer);
void BindIndexBuffer(IndexBuffer* buffer, uint32_t baseVertex);
int ReleaseDynamicVertexBuffers();
int ReleaseDynamicIndexBuffers();
int RecreateDynamicVertexBuffers();
int RecreateDynamicIndexBuffers();
void FreeAllVertexBuffers();
void FreeAllIndexBuffers();
int VertexBufferCount();
int IndexBufferCount();
