// Showing a rendered image in a window: an SDL window's Vulkan surface, a swapchain on it, and
// per frame a scaled copy of the image onto the next swapchain image, then presentation.
// The swapchain follows the window: it is rebuilt, without a failure, when the window's size
// changes or the surface reports it out of date or suboptimal, so the image is stretched over
// whatever client area the window has. A minimised or zero-sized window is skipped. A frame that
// fails otherwise is reported and the next one starts from a fresh swapchain.
#pragma once

#include "vulkan/vk_handles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

namespace gw::vk {

class Submission;

// What the presenter needs from the device it presents with.
struct PresentDevice {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queueFamily = 0;
    Submission* submission = nullptr;
};

enum class PresentStatus {
    Shown,     // the image is on its way to the window
    Occluded,  // the window is minimised or has no area; nothing shown, not a failure
    Failed,    // this frame was not shown; the swapchain is rebuilt for the next one
};

// Presentation mode preference: no waiting for the vertical blank when the surface allows it.
VkPresentModeKHR ChoosePresentMode(const std::vector<VkPresentModeKHR>& available);
// A plain 8-bit format so that the image's bytes reach the window unconverted.
VkSurfaceFormatKHR ChooseSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& available);

class SwapchainPresenter {
  public:
    // Makes the window's surface and checks that the queue can present to it. The swapchain
    // itself is made on the first Present.
    static std::unique_ptr<SwapchainPresenter> Create(const PresentDevice& device,
                                                      SDL_Window* window, std::string* error);
    ~SwapchainPresenter();
    SwapchainPresenter(const SwapchainPresenter&) = delete;
    SwapchainPresenter& operator=(const SwapchainPresenter&) = delete;

    // Records, after everything recorded so far, a linear-filtered copy of `source` (a colour
    // image in the general layout, `sourceWidth` x `sourceHeight`) over the whole swapchain
    // image, submits and presents. The source is left in the general layout.
    PresentStatus Present(VkImage source, uint32_t sourceWidth, uint32_t sourceHeight,
                          std::string* error);

    VkExtent2D extent() const { return extent_; }

  private:
    SwapchainPresenter(const PresentDevice& device, SDL_Window* window, VkSurfaceKHR surface);
    // Rebuilds the swapchain for the surface's current size. False with *error on failure;
    // an area of zero leaves no swapchain and is not a failure.
    bool Rebuild(std::string* error);
    void DropSwapchain();

    PresentDevice device_;
    SDL_Window* window_ = nullptr;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    VkSurfaceFormatKHR format_{};
    VkExtent2D extent_{0, 0};
    std::vector<VkImage> images_;
    // One "copy done" semaphore per swapchain image: presentation of image i waits on it.
    std::vector<UniqueSemaphore> copyDone_;
    // Acquire semaphores in a ring; each is reused once the batch that waited on it is done.
    struct AcquireSlot {
        UniqueSemaphore semaphore;
        uint64_t lastSerial = 0;
    };
    std::vector<AcquireSlot> acquireSlots_;
    uint32_t nextSlot_ = 0;
    bool stale_ = true;
};

}  // namespace gw::vk
