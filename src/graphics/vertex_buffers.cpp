// Vertex formats and the listed vertex and index buffer wrappers.
#include "graphics/vertex_buffers.h"

#include "graphics/device_state.h"

namespace {

// Wraps device vertex and index buffers and links the live wrappers in two lists. Create makes the
// device buffer and appends the wrapper; deleting the wrapper releases the buffer and unlinks it.
// The lists let the release functions drop dynamic buffers before a device reset and the recreate
// functions build them again from the sizes kept in each wrapper. Contents are not kept, so
// dynamic buffers must be filled again afterwards.
struct FormatEntry {
    uint32_t fvf;
    uint32_t stride;
};
// Indices 6 and 11 are used by nothing; they hold the two-pair and specular twins of their neighbours.
constexpr FormatEntry Formats[VertexFormatCount] = {
    {0x12, 24}, {0x52, 28}, {0xD2, 32}, {0x112, 32}, {0x152, 36}, {0x1D2, 40}, {0x212, 40},
    {0x252, 44}, {0x2D2, 48}, {0x142, 24}, {0x1C2, 28}, {0x242, 32}, {0x144, 28}, {0x1C4, 32},
};

// The links live in the wrappers themselves, so adding and removing need no allocation or search.
template <typename T>
struct WrapperList {
    T* head = nullptr;
    T* tail = nullptr;
    int count = 0;
    void Append(T* w) {
        w->prev = tail;
        w->next = nullptr;
        (tail ? tail->next : head) = w;
        tail = w;
        ++count;
    }
    void Remove(T* w) {
        // A wrapper with no prev that is not the head is not listed, and the count stays as it is.
        // This covers a second Release from the destructor and a wrapper destroyed because Create
        // failed before appending it.
        if (w->prev || head == w) {
            (w->prev ? w->prev->next : head) = w->next;
            (w->next ? w->next->prev : tail) = w->prev;
            --count;
        }
        w->prev = w->next = nullptr;
    }
};
WrapperList<VertexBuffer> gVertexBuffers;
WrapperList<IndexBuffer> gIndexBuffers;

// Dynamic buffers go to the default pool, which a reset loses; the managed ones need no
// rebuilding.
int PoolFor(uint32_t usage) { return (usage & gfx::UsageDynamic) ? gfx::PoolDefault : gfx::PoolManaged; }

}  // namespace

// A format outside the table gives 0, which VertexBuffer::Create takes as a refusal when it comes
// from GetVertexStride.
uint32_t GetVertexFVF(int format) { return format >= 0 && format < VertexFormatCount ? Formats[format].fvf : 0; }
uint32_t GetVertexStride(int format) {
    return format >= 0 && format < VertexFormatCount ? Formats[format].stride : 0;
}

// The stride comes from format while fvf is taken as given, so the caller must pass a matching
// pair. The caller gets a wrapper to be freed with delete; FreeAllVertexBuffers deletes those
// still listed.
int VertexBuffer::Create(int format, uint32_t usage, uint32_t fvf, uint32_t count, VertexBuffer*& out) {
    out = nullptr;
    gfx::Device* d = Dev();
    const uint32_t stride = GetVertexStride(format);
    if (!d || stride == 0 || count == 0) return -1;
    auto w = std::make_unique<VertexBuffer>();
    if (d->CreateVertexBuffer(count * stride, usage, fvf, PoolFor(usage), w->buffer) != gfx::Result::Ok) return -1;
    w->usage = usage;
    w->fvf = fvf;
    w->count = count;
    w->format = format;
    w->stride = stride;
    out = w.release();
    gVertexBuffers.Append(out);
    return 0;
}

int VertexBuffer::Lock(uint32_t flags, uint8_t*& out, uint32_t first, uint32_t n) {
    // A second Lock returns the first pointer and ignores its own range and flags, so Unlock must
    // come before locking another part.
    if (locked) {
        out = locked;
        return 0;
    }
    // A wrapper whose device buffer was released (a failed re-creation after a reset) cannot be locked.
    if (!buffer) return -1;
    uint8_t* p = nullptr;
    // Offsets are in bytes: first 10 with baseVertex 100 and stride 32 starts at 110 * 32 = 3520.
    if (buffer->Lock((first + uint32_t(baseVertex)) * stride, n * stride, p, flags) != gfx::Result::Ok) return -1;
    locked = out = p;
    return 0;
}

int VertexBuffer::Unlock() {
    if (locked && buffer) buffer->Unlock();
    locked = nullptr;
    return 0;
}

// Unlocks and clears stream 0 before the buffer goes, so the device is not left pointing at it.
// The wrapper object remains but is off the list, so a reset no longer rebuilds it.
void VertexBuffer::Release() {
    Unlock();
    if (Dev()) Dev()->SetStreamSource(0, nullptr, 0);
    buffer.reset();
    gVertexBuffers.Remove(this);
}

VertexBuffer::~VertexBuffer() { Release(); }

int IndexBuffer::Create(int is32, uint32_t usage, uint32_t count, IndexBuffer*& out) {
    out = nullptr;
    gfx::Device* d = Dev();
    if (!d || count == 0) return -1;
    auto w = std::make_unique<IndexBuffer>();
    const uint32_t size = GetIndexSize(is32);
    if (d->CreateIndexBuffer(count * size, usage, GetIndexFormat(is32), PoolFor(usage), w->buffer) != gfx::Result::Ok)
        return -1;
    w->usage = usage;
    w->count = count;
    w->is32 = is32 ? 1 : 0;
    w->indexSize = size;
    out = w.release();
    gIndexBuffers.Append(out);
    return 0;
}

// Works as the vertex version does, but the offset is first * indexSize with no base added.
int IndexBuffer::Lock(uint32_t flags, uint8_t*& out, uint32_t first, uint32_t n) {
    if (locked) {
        out = locked;
        return 0;
    }
    if (!buffer) return -1;
    uint8_t* p = nullptr;
    if (buffer->Lock(first * indexSize, n * indexSize, p, flags) != gfx::Result::Ok) return -1;
    locked = out = p;
    return 0;
}

int IndexBuffer::Unlock() {
    if (locked && buffer) buffer->Unlock();
    locked = nullptr;
    return 0;
}

void IndexBuffer::Release() {
    Unlock();
    buffer.reset();
    gIndexBuffers.Remove(this);
}

IndexBuffer::~IndexBuffer() { Release(); }

// Null, or a wrapper whose buffer was released, clears the stream.
void BindVertexBuffer(VertexBuffer* b) {
    if (!Dev()) return;
    if (b && b->buffer)
        Dev()->SetStreamSource(0, b->buffer.get(), b->stride);
    else
        Dev()->SetStreamSource(0, nullptr, 0);
}

void BindIndexBuffer(IndexBuffer* b, uint32_t baseVertex) {
    if (!Dev()) return;
    if (b && b->buffer)
        Dev()->SetIndices(b->buffer.get(), baseVertex);
    else
        Dev()->SetIndices(nullptr, 0);
}

// Run this before the reset. Wrappers stay listed with count, stride and usage, which
// RecreateDynamicVertexBuffers needs.
int ReleaseDynamicVertexBuffers() {
    BindVertexBuffer(nullptr);
    for (VertexBuffer* w = gVertexBuffers.head; w; w = w->next) {
        if (!(w->usage & gfx::UsageDynamic)) continue;
        w->Unlock();
        w->buffer.reset();
    }
    return 0;
}

int ReleaseDynamicIndexBuffers() {
    BindIndexBuffer(nullptr, 0);
    for (IndexBuffer* w = gIndexBuffers.head; w; w = w->next) {
        if (!(w->usage & gfx::UsageDynamic)) continue;
        w->Unlock();
        w->buffer.reset();
    }
    return 0;
}

// Stops at the first failure; the wrappers after it stay without a buffer, and locking them
// returns -1.
int RecreateDynamicVertexBuffers() {
    for (VertexBuffer* w = gVertexBuffers.head; w; w = w->next) {
        if (!(w->usage & gfx::UsageDynamic)) continue;
        if (!Dev() || Dev()->CreateVertexBuffer(w->count * w->stride, w->usage, w->fvf, gfx::PoolDefault,
                                                w->buffer) != gfx::Result::Ok)
            return -1;
    }
    return 0;
}

int RecreateDynamicIndexBuffers() {
    for (IndexBuffer* w = gIndexBuffers.head; w; w = w->next) {
        if (!(w->usage & gfx::UsageDynamic)) continue;
        if (!Dev() || Dev()->CreateIndexBuffer(w->count * w->indexSize, w->usage, GetIndexFormat(w->is32),
                                               gfx::PoolDefault, w->buffer) != gfx::Result::Ok)
            return -1;
    }
    return 0;
}

// Each delete unlinks the head through the destructor, which moves the loop on; pointers held
// elsewhere to these wrappers end here.
void FreeAllVertexBuffers() {
    BindVertexBuffer(nullptr);
    while (gVertexBuffers.head) delete gVertexBuffers.head;
}

void FreeAllIndexBuffers() {
    BindIndexBuffer(nullptr, 0);
    while (gIndexBuffers.head) delete gIndexBuffers.head;
}

int VertexBufferCount() { return gVertexBuffers.count; }
int IndexBufferCount() { return gIndexBuffers.count; }
