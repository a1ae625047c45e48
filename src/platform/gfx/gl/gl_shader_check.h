// Runs a translated vertex shader on the GL driver and captures its outputs (transform feedback), so tests can
// hold the translation against the CPU interpreter of the same program.
#pragma once

#include <string>
#include <vector>

#include "platform/gfx/shader_translator.h"

namespace gfx {

// One output record per input record; constants are taken from the first input. Colours and fog come back
// clamped as the pipeline passes them on; position and texture outputs unchanged.
bool EvaluateShaderOnGl(const ShaderProgram& program, const std::vector<ShaderRegisters>& inputs,
                        std::vector<ShaderOutputs>& outputs, std::string* error);

}  // namespace gfx
