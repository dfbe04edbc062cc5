// Programs the GPU runs, made from the compiler's shader container (shader/shader_blob.h):
// compute programs, with their uniform-buffer variants chosen per dispatch from the bound
// buffer ranges, and the vertex and pixel shaders that graphics pipelines are built from.
#pragma once

#include "shader/shader_blob.h"

#include <cstdint>
#include <memory>

namespace gw::gpu {

class ComputeProgram {
  public:
    struct State;
    explicit ComputeProgram(std::unique_ptr<State> state);
    ~ComputeProgram();  // its pipelines go once the dispatches that use them have run
    ComputeProgram(const ComputeProgram&) = delete;
    ComputeProgram& operator=(const ComputeProgram&) = delete;

    // The t slots (bit n: slot n) the last dispatch read through uniform buffers; 0 when it
    // ran the program as compiled.
    uint32_t lastPromotedSlots() const;
    // The uniform buffers t slot `slot` was read through by the last dispatch (0: none).
    uint32_t lastUniformBlocks(uint32_t slot) const;
    // Pipelines built so far (each kind the dispatches needed, or a build ahead that is done),
    // and how many of them were built ahead of their first dispatch.
    uint32_t pipelinesBuilt() const;
    uint32_t pipelinesBuiltAhead() const;
    // Whether its first pipeline came from the builds its device started when it was made,
    // from the records of the last start; and in *fromDriverBinary, once built, whether it was
    // made from the driver's binary those records kept rather than from the module's words.
    bool pipelineFromLastStart(bool* fromDriverBinary = nullptr) const;

    State& state() const { return *state_; }

  private:
    std::unique_ptr<State> state_;
};

// A vertex or pixel shader. Stages meet by semantic in Direct3D and by location in Vulkan, so
// a pixel shader is relinked (once per arrangement) to the vertex shader it is drawn with.
class GraphicsShader {
  public:
    struct State;
    explicit GraphicsShader(std::unique_ptr<State> state);
    ~GraphicsShader();  // the pipelines made with it go too
    GraphicsShader(const GraphicsShader&) = delete;
    GraphicsShader& operator=(const GraphicsShader&) = delete;

    const shader::ShaderInfo& info() const;

    State& state() const { return *state_; }

  private:
    std::unique_ptr<State> state_;
};

}  // namespace gw::gpu
