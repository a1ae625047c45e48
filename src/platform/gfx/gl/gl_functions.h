// The OpenGL 3.3 core entry points the backend uses, loaded from the current context.
#pragma once

#include <GL/glcorearb.h>

namespace gfx {

// Single list behind both the members of GlFunctions and the lookups in Load, so an entry added
// here is declared, loaded and made required at once. Each entry pairs a pointer type from
// glcorearb.h with the GL name without its gl prefix. The spelling and case matter, because the
// name also becomes the lookup string: X(PFNGLCLEARPROC, Clear) yields a member called Clear and a
// request for "glClear". Entries have no separator between them, so the macro passed as X has to
// end its own statements. Order decides only which absent function is reported first.
#define KORVANE_GL_FUNCTIONS(X)                                                                              \
    X(PFNGLGETERRORPROC, GetError) X(PFNGLGETSTRINGPROC, GetString) X(PFNGLGETSTRINGIPROC, GetStringi)       \
    X(PFNGLGETINTEGERVPROC, GetIntegerv) X(PFNGLGETFLOATVPROC, GetFloatv) X(PFNGLENABLEPROC, Enable)         \
    X(PFNGLDISABLEPROC, Disable) X(PFNGLVIEWPORTPROC, Viewport) X(PFNGLDEPTHRANGEPROC, DepthRange)           \
    X(PFNGLSCISSORPROC, Scissor) X(PFNGLCLEARCOLORPROC, ClearColor) X(PFNGLCLEARDEPTHPROC, ClearDepth)       \
    X(PFNGLCLEARSTENCILPROC, ClearStencil) X(PFNGLCLEARPROC, Clear) X(PFNGLDEPTHFUNCPROC, DepthFunc)         \
    X(PFNGLDEPTHMASKPROC, DepthMask) X(PFNGLBLENDFUNCPROC, BlendFunc) X(PFNGLBLENDEQUATIONPROC, BlendEquation) \
    X(PFNGLCULLFACEPROC, CullFace) X(PFNGLFRONTFACEPROC, FrontFace) X(PFNGLCOLORMASKPROC, ColorMask)         \
    X(PFNGLGENTEXTURESPROC, GenTextures) X(PFNGLDELETETEXTURESPROC, DeleteTextures)                          \
    X(PFNGLBINDTEXTUREPROC, BindTexture) X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                  \
    X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, CompressedTexImage2D) X(PFNGLTEXPARAMETERIPROC, TexParameteri)          \
    X(PFNGLTEXPARAMETERIVPROC, TexParameteriv) X(PFNGLGETTEXIMAGEPROC, GetTexImage)                          \
    X(PFNGLGETCOMPRESSEDTEXIMAGEPROC, GetCompressedTexImage) X(PFNGLPIXELSTOREIPROC, PixelStorei)            \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture) X(PFNGLGENSAMPLERSPROC, GenSamplers)                            \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers) X(PFNGLBINDSAMPLERPROC, BindSampler)                          \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri) X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf)        \
    X(PFNGLSAMPLERPARAMETERFVPROC, SamplerParameterfv) X(PFNGLGENBUFFERSPROC, GenBuffers)                    \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers) X(PFNGLBINDBUFFERPROC, BindBuffer)                              \
    X(PFNGLBUFFERDATAPROC, BufferData) X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                              \
    X(PFNGLBINDBUFFERBASEPROC, BindBufferBase) X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                  \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays) X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)          \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                                             \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)                                           \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer) X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)          \
    X(PFNGLCREATESHADERPROC, CreateShader) X(PFNGLSHADERSOURCEPROC, ShaderSource)                            \
    X(PFNGLCOMPILESHADERPROC, CompileShader) X(PFNGLGETSHADERIVPROC, GetShaderiv)                            \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog) X(PFNGLDELETESHADERPROC, DeleteShader)                    \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram) X(PFNGLATTACHSHADERPROC, AttachShader)                          \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation) X(PFNGLLINKPROGRAMPROC, LinkProgram)                  \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv) X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                  \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram) X(PFNGLUSEPROGRAMPROC, UseProgram)                              \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation) X(PFNGLGETUNIFORMBLOCKINDEXPROC, GetUniformBlockIndex) \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, UniformBlockBinding) X(PFNGLUNIFORM1IPROC, Uniform1i)                    \
    X(PFNGLUNIFORM1FPROC, Uniform1f) X(PFNGLUNIFORM2FPROC, Uniform2f) X(PFNGLUNIFORM4FPROC, Uniform4f)                                        \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv) X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)              \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers) X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)          \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                                   \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                                             \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus) X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers) \
    X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC, GetFramebufferAttachmentParameteriv)                     \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers) X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)      \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                                                     \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, RenderbufferStorageMultisample)                               \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer) X(PFNGLREADPIXELSPROC, ReadPixels)                          \
    X(PFNGLREADBUFFERPROC, ReadBuffer) X(PFNGLDRAWBUFFERPROC, DrawBuffer) X(PFNGLDRAWARRAYSPROC, DrawArrays)  \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex) X(PFNGLFINISHPROC, Finish)                    \
    X(PFNGLTRANSFORMFEEDBACKVARYINGSPROC, TransformFeedbackVaryings)                                         \
    X(PFNGLBEGINTRANSFORMFEEDBACKPROC, BeginTransformFeedback)                                               \
    X(PFNGLENDTRANSFORMFEEDBACKPROC, EndTransformFeedback) X(PFNGLGETBUFFERSUBDATAPROC, GetBufferSubData)

// Every pointer starts null and must not be called until Load has returned true. After that all
// listed members are non-null, while ClipControl can still be null and needs a test before each
// use. If Load returns false on a fresh object, the entries ahead of the absent one are set, and
// that one, the later ones and ClipControl are null, so the table is unusable as a whole. The
// missing argument may be null; it is written only on failure, with a string literal that the
// caller must not free. On Windows, addresses can depend on the context, so load again after
// switching to a different one.
struct GlFunctions {
// The semicolon belongs to this macro because the list supplies none. The PFNGL types carry the
// platform's GL calling convention, so a hand-written function pointer type could mismatch it on
// 32-bit Windows.
#define KORVANE_GL_MEMBER(type, name) type name = nullptr;
    // Declares the members in list order, for example PFNGLFINISHPROC Finish = nullptr.
    // ClipControl is kept out of the list because Load rejects a context as soon as a listed name
    // resolves to null; listing it would turn away plain 3.3 contexts that lack the extension.
    KORVANE_GL_FUNCTIONS(KORVANE_GL_MEMBER)
#undef KORVANE_GL_MEMBER
    PFNGLCLIPCONTROLPROC ClipControl = nullptr;  // optional: GL 4.5 or ARB_clip_control

    // Loads every entry point from the current context; false when a required one is missing.
    bool Load(const char** missing);
};

}  // namespace gfx
