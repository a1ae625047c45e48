/*
 * Fills the function table by asking SDL for each GL address by name, which requires a current GL
 * context.
 */
#include "platform/gfx/gl/gl_functions.h"

#include <SDL2/SDL.h>

namespace gfx {

bool GlFunctions::Load(const char** missing) {
#define KORVANE_GL_LOAD(type, name)                                                   \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));                 \
    if (!name) {                                                                      \
        if (missing) *missing = "gl" #name;                                           \
        return false;                                                                 \
    }
    // Expands to one lookup and check per entry, so the first absent name ends the load with
    // false.
    KORVANE_GL_FUNCTIONS(KORVANE_GL_LOAD)
#undef KORVANE_GL_LOAD
    ClipControl = reinterpret_cast<PFNGLCLIPCONTROLPROC>(SDL_GL_GetProcAddress("glClipControl"));
    return true;
}

}  // namespace gfx
