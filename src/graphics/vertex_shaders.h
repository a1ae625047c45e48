// The vertex shaders of meshes, shadows and reflections: texts written from a header and fragments by kind and
// variant, assembled on first use, cached, and deleted before a device reset.
#pragma once

#include <cstdint>
#include <string>

constexpr int ShaderKinds = 32;
constexpr int ShaderVariants = 4;

// The text of a kind and variant (variant = pre-lit + 2 x modulate 2x) with or without haze.
std::string BuildShaderText(int kind, int variant, bool haze);
int ShaderVertexFormat(int kind, int preLit);
void SetShaderKind(int kind, int preLit, int modulate2x);
uint32_t ShaderHandle(int kind, int variant);  // 0 when not built
uint32_t AssembleVertexShader(const std::string& text, int vertexFormat);
void DeleteVertexShaders();
