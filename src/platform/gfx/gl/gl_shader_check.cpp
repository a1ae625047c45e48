/*
 * Links a translated vertex program with a fixed white fragment shader, runs it once per input
 * record as a point draw, and reads the results back through transform feedback. A GL context is
 * created for the call and destroyed on the way out, so no GL state carries over between calls.
 * Input registers travel as vertex attributes, constants as a uniform block, and outputs return as
 * interleaved floats that are unpacked into records. The order is fixed by GL: attribute locations
 * and captured varyings are set before linking, and the buffers are bound before the draw.
 */
#include "platform/gfx/gl/gl_shader_check.h"

#include <cstring>

#include "platform/gfx/gl/gl_context.h"
#include "platform/gfx/gl/gl_functions.h"
#include "platform/gfx/gl/gl_shaders.h"

namespace gfx {
namespace {

// Returns false whatever happens, so a caller can store the text and leave in one return
// statement; a null error pointer drops the text.
bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// Returns 0 on failure, which GL does not use as a shader name, so the caller can test the result
// directly. The driver's message goes to log, cut to fit the 1024-byte buffer.
GLuint CompileStage(const GlFunctions& gl, GLenum kind, const std::string& text, std::string& log) {
    GLuint s = gl.CreateShader(kind);
    const char* src = text.c_str();
    gl.ShaderSource(s, 1, &src, nullptr);
    gl.CompileShader(s);
    GLint ok = 0;
    gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[1024];
        gl.GetShaderInfoLog(s, sizeof buf, nullptr, buf);
        log = buf;
        gl.DeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

bool EvaluateShaderOnGl(const ShaderProgram& program, const std::vector<ShaderRegisters>& inputs,
                        std::vector<ShaderOutputs>& outputs, std::string* error) {
    // Cleared first, so a failed run leaves no records behind. An empty input list succeeds
    // without creating a context.
    outputs.clear();
    if (inputs.empty()) return true;
    GlContext ctx;
    if (!CreateGlContext(nullptr, 16, 16, ctx, error)) return false;
    GlFunctions gl;
    const char* missing = nullptr;
    if (!gl.Load(&missing)) {
        DestroyGlContext(ctx);
        return Fail(error, std::string("missing ") + (missing ? missing : ""));
    }
    std::string log;
    // PositionStep(true) leaves out the y flip and depth remap.
    GLuint vs = CompileStage(gl, GL_VERTEX_SHADER, TranslateToGlsl(program) + PositionStep(true), log);
    GLuint fs = vs ? CompileStage(gl, GL_FRAGMENT_SHADER, "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n", log) : 0;
    if (!vs || !fs) {
        DestroyGlContext(ctx);
        return Fail(error, "compile: " + log);
    }
    GLuint prog = gl.CreateProgram();
    gl.AttachShader(prog, vs);
    gl.AttachShader(prog, fs);
    // Locations take effect at link time, so they are bound before LinkProgram; register i then
    // matches attribute i set up below.
    for (int i = 0; i < MaxShaderInputs; ++i) gl.BindAttribLocation(prog, GLuint(i), NumberedName("v", i).c_str());
    // This order defines the captured record: seven vec4 values and then the single fog float. The
    // unpacking at the end relies on it.
    const char* varyings[] = {"kRawPos", "kD0", "kD1", "kT0", "kT1", "kT2", "kT3", "kFog"};
    gl.TransformFeedbackVaryings(prog, 8, varyings, GL_INTERLEAVED_ATTRIBS);
    gl.LinkProgram(prog);
    GLint ok = 0;
    gl.GetProgramiv(prog, GL_LINK_STATUS, &ok);
    // GL keeps attached shaders alive until the program is deleted, so they can be released here
    // for both outcomes of the link.
    gl.DeleteShader(vs);
    gl.DeleteShader(fs);
    if (!ok) {
        gl.DeleteProgram(prog);
        DestroyGlContext(ctx);
        return Fail(error, "link failed");
    }
    gl.UseProgram(prog);
    GLuint block = gl.GetUniformBlockIndex(prog, "Constants");
    // A program that reads no constants may have no active block, so a missing one is not an
    // error.
    if (block != GL_INVALID_INDEX) gl.UniformBlockBinding(prog, block, 0);
    GLint hp = gl.GetUniformLocation(prog, "uHalfPixel");
    // Zero offsets make the half-pixel move add nothing to the position.
    if (hp >= 0) gl.Uniform2f(hp, 0.0f, 0.0f);

    GLuint vao = 0, buffers[3] = {};
    gl.GenVertexArrays(1, &vao);
    gl.BindVertexArray(vao);
    gl.GenBuffers(3, buffers);
    gl.BindBuffer(GL_UNIFORM_BUFFER, buffers[0]);
    gl.BufferData(GL_UNIFORM_BUFFER, sizeof inputs[0].constants, inputs[0].constants, GL_STATIC_DRAW);
    gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, buffers[0]);

    std::vector<float> attribs;
    for (const ShaderRegisters& r : inputs)
        for (const ShaderVec& v : r.inputs) attribs.insert(attribs.end(), v.v, v.v + 4);
    gl.BindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(attribs.size() * sizeof(float)), attribs.data(), GL_STATIC_DRAW);
    const GLsizei stride = GLsizei(MaxShaderInputs * 4 * sizeof(float));
    for (GLuint i = 0; i < MaxShaderInputs; ++i) {
        gl.EnableVertexAttribArray(i);
        // A register is four floats, 16 bytes, so register 2 starts at byte 32 of its record.
        gl.VertexAttribPointer(i, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(uintptr_t(i) * 16));
    }
    constexpr size_t RecordFloats = 7 * 4 + 1;
    gl.BindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, buffers[2]);
    gl.BufferData(GL_TRANSFORM_FEEDBACK_BUFFER, GLsizeiptr(inputs.size() * RecordFloats * sizeof(float)), nullptr,
                  GL_STATIC_READ);
    gl.BindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffers[2]);
    // Nothing needs to be drawn, so primitives are dropped once their vertices are captured.
    gl.Enable(GL_RASTERIZER_DISCARD);
    gl.BeginTransformFeedback(GL_POINTS);
    gl.DrawArrays(GL_POINTS, 0, GLsizei(inputs.size()));
    gl.EndTransformFeedback();
    gl.Disable(GL_RASTERIZER_DISCARD);
    std::vector<float> captured(inputs.size() * RecordFloats);
    gl.GetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0, GLsizeiptr(captured.size() * sizeof(float)), captured.data());
    // GL holds an error until it is asked for, so this one check also covers the setup calls. It
    // has to come before the context goes.
    bool good = gl.GetError() == GL_NO_ERROR;
    gl.DeleteBuffers(3, buffers);
    gl.DeleteVertexArrays(1, &vao);
    gl.DeleteProgram(prog);
    DestroyGlContext(ctx);
    if (!good) return Fail(error, "transform feedback failed");

    outputs.resize(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        const float* f = captured.data() + i * RecordFloats;
        ShaderOutputs& o = outputs[i];
        std::memcpy(o.pos.v, f, 16);
        std::memcpy(o.color[0].v, f + 4, 16);
        std::memcpy(o.color[1].v, f + 8, 16);
        // Texture vectors follow position and two colours, so t = 0 starts at float 12 and t = 1
        // at float 16; fog sits at float 28.
        for (int t = 0; t < MaxShaderTexOutputs; ++t) std::memcpy(o.tex[t].v, f + 12 + 4 * t, 16);
        o.fog = ShaderVec{{f[28], 0, 0, 0}};
        o.written = program.outputsWritten;
    }
    return true;
}

}  // namespace gfx
