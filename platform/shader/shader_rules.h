// The rules a compiled-shader container keeps by itself, whatever its module says: every
// binding is where the binding map puts its register class and slot, of a kind that class
// holds, in a slot the device's tables have; interface locations and thread-group sizes are
// within the platform's limits. A container the compiler wrote always keeps them; one that an
// application made or damaged and signed again may not, and the device refuses it before
// anything of it indexes a table or reaches the driver.
#pragma once

#include "shader/shader_blob.h"

#include <string>

namespace gw::shader {

// Largest thread group of a compute shader, as the platform's runtime has it.
constexpr uint32_t kMaxThreadGroupSize[3] = {1024, 1024, 64};
constexpr uint32_t kMaxThreadGroupThreads = 1024;
// Interface registers: vertex inputs, vertex outputs and pixel inputs; render targets.
constexpr uint32_t kMaxInterfaceLocations = 32;
constexpr uint32_t kMaxRenderTargets = 8;
constexpr uint32_t kMaxSignatureElements = 64;

// Slots of a register class, and the first binding number of it.
uint32_t SlotsOf(RegisterClass registerClass);
uint32_t BindingBaseOf(RegisterClass registerClass);

// True when the container keeps the rules above; else false with one line in *why that
// names the field.
bool CheckShaderInfo(const ShaderInfo& info, std::string* why);

}  // namespace gw::shader
