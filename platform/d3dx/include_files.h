// #include for the HLSL compiler. The files are gathered in this process, before the front end
// runs in its child: a caller's ID3DInclude is asked here, in the order and with the arguments
// the platform's compiler uses (Open with D3D_INCLUDE_LOCAL for "name" and D3D_INCLUDE_SYSTEM
// for <name>, the including file's data as the parent, one Close for each Open that
// succeeded), and the child then replays what each #include gave.
#pragma once

#include <memory>

#include <glslang/Public/ShaderLang.h>

#include "d3dx/hlsl_compiler.h"

namespace gw::d3dx {

// Runs the preprocessor over source (its text, defines and profile as the compile will see
// them) with handler answering its #include directives, and records each answer in
// source->includes. Sources without "#include" are left alone, and the handler is not called.
void GatherIncludes(HlslSource* source, shader::Stage stage, ID3DInclude* handler);

// The includer the front end runs with: it gives back the files GatherIncludes recorded, in
// the same order, or refuses every #include when the source was compiled without a handler.
std::unique_ptr<glslang::TShader::Includer> MakeReplayingIncluder(const HlslSource& source);

}  // namespace gw::d3dx
