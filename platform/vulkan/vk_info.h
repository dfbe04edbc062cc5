// Filling Vulkan records and naming a failed Vulkan call, the same way across the back end.
#pragma once

#include <vulkan/vulkan.h>

#include <string>

namespace gw::vk {

// A Vulkan create-info record with its type set and every other field zero.
template <typename T>
T Info(VkStructureType type) {
    T info{};
    info.sType = type;
    return info;
}

// "<call> failed (VkResult <n>)".
inline std::string VkError(const char* what, VkResult result) {
    return std::string(what) + " failed (VkResult " + std::to_string(static_cast<int>(result)) +
           ")";
}

}  // namespace gw::vk
