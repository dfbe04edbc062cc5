// What the GPU holds: buffers, images, views of images and samplers, described in Direct3D's
// own terms (bind flags, DXGI formats). Each object keeps its Vulkan state behind one private
// State record defined in the back end; its destructor hands that state to the device, which
// destroys it once the last batch that used the object has finished.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <memory>
#include <string>

namespace gw::gpu {

// What the CPU does with a buffer's memory; decides the memory type.
enum class MemoryUse {
    GpuOnly,   // read and written by the GPU; mapped only where the device is unified
    CpuToGpu,  // written by the CPU, read by the GPU (dynamic buffers, uploads)
    GpuToCpu,  // written by the GPU, read by the CPU (staging read-back)
};

struct BufferDesc {
    uint64_t size = 0;   // bytes, rounded up to whole 32-bit words
    UINT bindFlags = 0;  // D3D11_BIND_*: how it may be bound; any buffer can be copied
    MemoryUse use = MemoryUse::GpuOnly;
};

class Buffer {
  public:
    struct State;
    explicit Buffer(std::unique_ptr<State> state);
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    uint64_t size() const;
    // The CPU's view of the memory; null where the CPU cannot see it.
    void* mapped() const;
    // WRITE_DISCARD: when recorded work may still read the buffer, the CPU gets fresh memory
    // and the old memory is freed once that work is done. The object stays the same, so views
    // and bound tables that hold it see the new memory.
    bool Rename(std::string* error);

    State& state() const { return *state_; }

  private:
    std::unique_ptr<State> state_;
};

struct ImageDesc {
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    uint32_t width = 1, height = 1, levels = 1;
    UINT bindFlags = 0;  // D3D11_BIND_*
    // False: the image starts as zero colour, or depth 1 (the far plane). True: the caller
    // writes every level before anything reads it.
    bool writtenByCaller = false;
    uint32_t layers = 1;  // array slices, each with every level
};

// One level of one array slice.
struct Subresource {
    uint32_t level = 0;
    uint32_t layer = 0;
};

// The levels and slices a view sees. An array view is seen by a shader as an array of
// `layers` slices (Texture2DArray); any other view sees one slice.
struct ViewRange {
    uint32_t firstLevel = 0, levels = 1;
    uint32_t firstLayer = 0, layers = 1;
    bool array = false;
};

class ImageView;

class Image {
  public:
    struct State;
    explicit Image(std::unique_ptr<State> state);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    const ImageDesc& desc() const;
    uint32_t LevelWidth(uint32_t level) const;
    uint32_t LevelHeight(uint32_t level) const;
    // The levels and slices of `range`, as a sampled image or (one level of one slice) an
    // attachment.
    std::unique_ptr<ImageView> CreateView(const ViewRange& range, std::string* error) const;

    State& state() const { return *state_; }

  private:
    std::unique_ptr<State> state_;
};

class ImageView {
  public:
    struct State;
    explicit ImageView(std::unique_ptr<State> state);
    ~ImageView();  // also drops the framebuffers made with it
    ImageView(const ImageView&) = delete;
    ImageView& operator=(const ImageView&) = delete;

    const Image& image() const;
    const ViewRange& range() const;
    uint32_t level() const;  // the first level
    uint32_t width() const;
    uint32_t height() const;

    State& state() const { return *state_; }

  private:
    std::unique_ptr<State> state_;
};

class Sampler {
  public:
    struct State;
    explicit Sampler(std::unique_ptr<State> state);
    ~Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    State& state() const { return *state_; }

  private:
    std::unique_ptr<State> state_;
};

}  // namespace gw::gpu
