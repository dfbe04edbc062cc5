// Recording work for the GPU, in issue order. Every command is recorded after a full memory
// barrier, marks each resource it touches as used by the batch being recorded (which decides
// when a map waits and when an object's memory may go), and moves images in and out of the
// transfer layouts around copies itself. Work is submitted when the CPU must wait for it, on
// Submit, or when a batch grows large.
#pragma once

#include "gpu/buffer_views.h"
#include "gpu/programs.h"
#include "gpu/resources.h"
#include "shader/shader_blob.h"

#include <d3d11.h>

#include <cstdint>
#include <string>

namespace gw::gpu {

class Device;

// A range of a buffer as a shader reads it: a constant buffer, a structured buffer's view
// (`stride`: its element size) or an unordered-access view. No buffer: nothing bound.
struct BufferRange {
    const Buffer* buffer = nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t stride = 0;
};

// What is bound to one shader stage, by register slot. A t slot holds a buffer range or a
// texture view, never both. Slots a program does not use are ignored; used slots with nothing
// bound read zeros (and unordered-access writes to them go nowhere).
struct StageResources {
    BufferRange constants[shader::kMaxConstantBufferSlots];
    BufferRange buffers[shader::kMaxShaderResourceSlots];
    const ImageView* textures[shader::kMaxShaderResourceSlots] = {};
    const Sampler* samplers[shader::kMaxSamplerSlots] = {};
    BufferRange unordered[shader::kMaxUnorderedAccessSlots];
    // Typed views: Buffer<T> in t slots, RWBuffer<T> and RWTexture2D<T> in u slots. A slot
    // holds one kind of view; the program's declaration decides which array it is read from.
    const BufferView* texelBuffers[shader::kMaxShaderResourceSlots] = {};
    const BufferView* unorderedTexels[shader::kMaxUnorderedAccessSlots] = {};
    const ImageView* unorderedImages[shader::kMaxUnorderedAccessSlots] = {};

    void Clear() { *this = StageResources(); }
};

// One vertex attribute of an input layout, for the vertex shader input at `location`.
struct VertexAttribute {
    uint32_t location = 0;
    uint32_t slot = 0;  // vertex buffer slot
    uint32_t offset = 0;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    bool perInstance = false;
};

constexpr uint32_t kVertexBufferSlots = 16;

// Everything a draw reads: the stages and their resources, vertex input, rasterizer, viewport
// and targets. Vertex buffers carry their stride in BufferRange::stride; an unbound slot that
// an attribute reads gives zeros. A null rasterizer is Direct3D's default state; no viewport
// set covers the targets.
struct DrawInputs {
    const GraphicsShader* vertex = nullptr;
    const GraphicsShader* pixel = nullptr;  // null: depth only
    const StageResources* vertexResources = nullptr;
    const StageResources* pixelResources = nullptr;
    const VertexAttribute* attributes = nullptr;
    uint32_t attributeCount = 0;
    BufferRange vertexBuffers[kVertexBufferSlots];
    BufferRange indices;
    DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    const D3D11_RASTERIZER_DESC* raster = nullptr;
    bool hasViewport = false;
    D3D11_VIEWPORT viewport{};
    const ImageView* color = nullptr;
    const ImageView* depth = nullptr;
};

// Why a device stopped working, as the front end reports it: a submission that ran past the
// time bound (hung), or a driver call that failed (the device was lost or reset).
enum class DeviceRemoval { None, Hung, Failed };

constexpr uint32_t kDrawPartVertices = 6u << 20;  // a multiple of 6: whole primitives

enum class CpuAccess {
    Ready,         // no recorded work touches the buffer any more
    StillDrawing,  // work is on its way and the caller asked not to wait
    Failed,        // the wait or the submission failed (the device is lost)
};

class CommandContext {
  public:
    struct State;
    explicit CommandContext(std::unique_ptr<State> state);
    ~CommandContext();
    CommandContext(const CommandContext&) = delete;
    CommandContext& operator=(const CommandContext&) = delete;

    // Submits without waiting when the batch being recorded holds many commands, so that a
    // long run of work with no wait does not keep growing.
    bool SubmitIfLarge(std::string* error);
    // Submits what was recorded (nothing to do when nothing was).
    bool Submit(std::string* error);
    // Before the CPU touches `buffer`'s memory: waits (or, with mayWait false, submits and
    // looks) until no recorded work uses the buffer.
    CpuAccess WaitForCpu(const Buffer& buffer, bool mayWait, std::string* error);
    // None while the device works; once removed, nothing more is recorded or submitted.
    DeviceRemoval removal() const;

    // ---- Transfers ----
    void CopyBuffer(Buffer& dst, uint64_t dstOffset, Buffer& src, uint64_t srcOffset,
                    uint64_t size);
    // `size` bytes of `data` into `dst` at `offset`, through an upload buffer, in order with
    // the other commands.
    bool WriteBuffer(Buffer& dst, uint64_t offset, const void* data, uint64_t size,
                     std::string* error);
    void ZeroBuffer(Buffer& dst);
    // `box` of one level of one slice from rows `rowPitch` bytes apart (0: tightly packed).
    bool WriteImage(Image& dst, Subresource at, const D3D11_BOX& box, const void* data,
                    uint32_t rowPitch, std::string* error);
    void CopyImage(Image& dst, Image& src);  // every level of every slice
    // Level 0 of every slice to or from a buffer holding its rows `rowPitch` bytes apart, one
    // slice after the other (rowPitch * height bytes each).
    void CopyImageToBuffer(Buffer& dst, uint32_t rowPitch, Image& src);
    void CopyBufferToImage(Image& dst, Buffer& src, uint32_t rowPitch);
    // Regions (vk_region_copies.cpp): texels `box` of subresource `from` to (x, y) of `to`;
    // the caller has checked that both fit. For the buffers of staging textures the level is
    // 0, rows are `rowPitch` bytes apart and the slice starts at `bufferOffset`.
    void CopyImageRegion(Image& dst, Subresource to, uint32_t x, uint32_t y, Image& src,
                         Subresource from, const D3D11_BOX& box);
    void CopyImageRegionToBuffer(Buffer& dst, uint64_t bufferOffset, uint32_t rowPitch, uint32_t x,
                                 uint32_t y, Image& src, Subresource from, const D3D11_BOX& box);
    void CopyBufferRegionToImage(Image& dst, Subresource to, uint32_t x, uint32_t y, Buffer& src,
                                 uint64_t bufferOffset, uint32_t rowPitch, const D3D11_BOX& box);

    // ---- Compute ----
    // Runs `program` over x * y * z groups with `bound` (and marks every range it binds).
    // False with *error when nothing could be recorded.
    bool Dispatch(ComputeProgram& program, const StageResources& bound, uint32_t x, uint32_t y,
                  uint32_t z, std::string* error);

    // ---- Drawing ----
    // One render pass with the draw, its pipeline built on first use for the bound state.
    // False with *error (and nothing recorded) when the inputs cannot draw. A list or strip of
    // more than kDrawPartVertices is drawn in parts of that many, each submitted and waited
    // for, and the device is removed once the parts have run past the time bound.
    bool Draw(const DrawInputs& in, uint32_t vertexCount, uint32_t firstVertex, std::string* error);
    bool DrawIndexed(const DrawInputs& in, uint32_t indexCount, uint32_t firstIndex,
                     int32_t baseVertex, std::string* error);

    // ---- Clears ----
    void ClearColor(const ImageView& target, const float rgba[4]);
    void ClearDepth(const ImageView& target, float depth);

    State& state() const { return *state_; }

  private:
    std::unique_ptr<State> state_;
};

}  // namespace gw::gpu
