// What every use of glslang in this process shares: its one-time set-up, and the glslang stage
// a shader of ours is compiled as. The front end and the include gathering both run glslang.
#pragma once

#include <glslang/Public/ShaderLang.h>

#include "shader/shader_blob.h"

namespace gw::d3dx {

// glslang::InitializeProcess, once per process, before the first glslang::TShader.
void InitializeGlslangOnce();

EShLanguage GlslangLanguageOf(shader::Stage stage);

}  // namespace gw::d3dx
