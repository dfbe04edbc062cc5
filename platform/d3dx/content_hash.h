// SHA-256 over the bytes that decide a compile's output, for the in-process memo and the shader
// cache's file names: a collision would hand one shader's code to another.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace gw::d3dx {

class ContentHash {
  public:
    ContentHash();
    void Add(const void* data, size_t size);
    void Add(const std::string& text);  // its size first, so that "ab"+"c" differs from "a"+"bc"
    void Add(uint32_t value);
    std::array<uint8_t, 32> Finish();

    static std::array<uint8_t, 32> Of(const std::string& bytes);
    static std::string Hex(const std::array<uint8_t, 32>& digest);

  private:
    void Block(const uint8_t* block);
    uint32_t state_[8];
    uint8_t buffer_[64];
    size_t buffered_ = 0;
    uint64_t length_ = 0;
};

}  // namespace gw::d3dx
