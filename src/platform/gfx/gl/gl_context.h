// An SDL window with an OpenGL 3.3 core context: the platform's window, or a hidden one of our own.
#pragma once

#include <string>

namespace gfx {

struct GlContext {
    void* window = nullptr;   // SDL_Window
    void* context = nullptr;  // SDL_GLContext
    bool ownsWindow = false;
};

// Makes a context on window (null: a hidden window of width x height). False with a message on failure.
bool CreateGlContext(void* window, int width, int height, GlContext& out, std::string* error);
void DestroyGlContext(GlContext& context);

}  // namespace gfx
