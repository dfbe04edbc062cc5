// The window presenter: surface from SDL, swapchain, scaled copy and presentation; and
// gpu::Presenter over it.
#include "vulkan/vk_presenter.h"

#include "vulkan/vk_image_layout.h"
#include "vulkan/vk_subresources.h"
#include "vulkan/vk_info.h"
#include "vulkan/vk_resources.h"
#include "vulkan/vk_submission.h"

#include <SDL.h>
#include <SDL_vulkan.h>

#include <algorithm>

namespace gw::vk {

namespace {

// Makes a binary semaphore that starts unsignalled. *out is replaced only on success; on failure
// it keeps what it held and *error says why.
bool MakeSemaphore(VkDevice device, UniqueSemaphore* out, std::string* error) {
    VkSemaphoreCreateInfo info =
        Info<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    VkSemaphore semaphore = VK_NULL_HANDLE;
    VkResult result = vkCreateSemaphore(device, &info, nullptr, &semaphore);
    if (result != VK_SUCCESS) {
        *error = VkError("vkCreateSemaphore", result);
        return false;
    }
    *out = UniqueSemaphore(device, semaphore);
    return true;
}

}  // namespace

// The order of the wanted list decides, not the order of `available`: {FIFO, MAILBOX} gives
// mailbox, and adding IMMEDIATE gives immediate. Both choices avoid FIFO's wait for the display's
// refresh when its queue is full; immediate may show tearing, mailbox does not.
VkPresentModeKHR ChoosePresentMode(const std::vector<VkPresentModeKHR>& available) {
    for (VkPresentModeKHR wanted : {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR}) {
        if (std::find(available.begin(), available.end(), wanted) != available.end()) return wanted;
    }
    return VK_PRESENT_MODE_FIFO_KHR;  // always supported
}

// Prefers 8-bit UNORM formats in the sRGB colour space, so the scaled copy stores colour values as
// they are; an _SRGB format would encode them again on writing. With {B8G8R8A8_SRGB,
// R8G8B8A8_UNORM}, both in that colour space, the second is returned. Without a match the
// surface's first format is used, and an empty list gives B8G8R8A8_UNORM.
VkSurfaceFormatKHR ChooseSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& available) {
    for (VkFormat wanted : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM}) {
        for (const VkSurfaceFormatKHR& f : available) {
            if (f.format == wanted && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) return f;
        }
    }
    return available.empty()
               ? VkSurfaceFormatKHR{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}
               : available.front();
}

// Makes the surface and checks that the queue can present to it, but builds no swapchain: the
// first Present does that through Rebuild. Returns null with a message in *error on failure.
std::unique_ptr<SwapchainPresenter> SwapchainPresenter::Create(const PresentDevice& device,
                                                               SDL_Window* window,
                                                               std::string* error) {
    if (!window || !device.submission) {
        *error = "no window to present to";
        return nullptr;
    }
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (!SDL_Vulkan_CreateSurface(window, device.instance, &surface)) {
        *error = std::string("SDL_Vulkan_CreateSurface failed: ") + SDL_GetError();
        return nullptr;
    }
    // Starts as false, so a query that writes nothing counts as not supported.
    VkBool32 supported = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(device.physicalDevice, device.queueFamily, surface,
                                         &supported);
    if (!supported) {
        // No presenter exists yet to own the surface, so this path destroys it by hand; from the
        // constructor on, the destructor does.
        vkDestroySurfaceKHR(device.instance, surface, nullptr);
        *error = "the device's queue cannot present to the window";
        return nullptr;
    }
    return std::unique_ptr<SwapchainPresenter>(new SwapchainPresenter(device, window, surface));
}

SwapchainPresenter::SwapchainPresenter(const PresentDevice& device, SDL_Window* window,
                                       VkSurfaceKHR surface)
    : device_(device), window_(window), surface_(surface) {}

// The order matters: submitted work and the queue come to rest first, then the swapchain goes, and
// the surface last, because Vulkan requires a surface to outlive the swapchains made from it. The
// submission and the device must therefore still exist here.
SwapchainPresenter::~SwapchainPresenter() {
    // A destructor has nobody to report to, so the message is dropped and the teardown goes on.
    std::string ignored;
    device_.submission->WaitIdle(&ignored);
    vkQueueWaitIdle(device_.queue);
    DropSwapchain();
    vkDestroySurfaceKHR(device_.instance, surface_, nullptr);
}

// Does no waiting itself: the semaphores and the swapchain must be out of use before the call. It
// may be called with no swapchain, and leaves stale_ and nextSlot_ as they are. The entries of
// images_ belong to the swapchain, so they are only forgotten, not destroyed.
void SwapchainPresenter::DropSwapchain() {
    copyDone_.clear();
    acquireSlots_.clear();
    images_.clear();
    if (swapchain_ != VK_NULL_HANDLE) vkDestroySwapchainKHR(device_.device, swapchain_, nullptr);
    swapchain_ = VK_NULL_HANDLE;
    extent_ = {0, 0};
}

// Replaces the swapchain and everything sized by it. There are three outcomes: true with a
// swapchain, true with swapchain_ null when the window has no area, and false with *error. After
// false, some members may be only partly filled, which is why Present calls DropSwapchain then.
bool SwapchainPresenter::Rebuild(std::string* error) {
    // The old swapchain's images and semaphores may still be in use by submitted work, and
    // presentation's waits are known finished only once the queue is idle.
    if (!device_.submission->WaitIdle(error)) return false;
    vkQueueWaitIdle(device_.queue);

    VkSurfaceCapabilitiesKHR caps{};
    VkResult result =
        vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device_.physicalDevice, surface_, &caps);
    if (result != VK_SUCCESS) {
        *error = VkError("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", result);
        return false;
    }
    VkExtent2D extent = caps.currentExtent;
    if (extent.width == UINT32_MAX) {
        // The surface takes its size from the swapchain: use the window's drawable area.
        int w = 0, h = 0;
        SDL_Vulkan_GetDrawableSize(window_, &w, &h);
        // The drawable size is brought into the range the surface accepts: a width of 5000 with a
        // maximum of 4096 gives 4096.
        extent.width =
            std::clamp<uint32_t>(w, caps.minImageExtent.width, caps.maxImageExtent.width);
        extent.height =
            std::clamp<uint32_t>(h, caps.minImageExtent.height, caps.maxImageExtent.height);
    }
    // Vulkan does not allow a swapchain with a zero extent. This is reported as success, and
    // Present recognises it by the null swapchain_ and answers Occluded.
    if (extent.width == 0 || extent.height == 0) {
        DropSwapchain();
        return true;  // nothing to show until the window has an area again
    }
    if (!(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT)) {
        *error = "the window's surface cannot be copied into";
        return false;
    }

    // Each list is read in two calls: the first, with a null array, gives the count, and the
    // second fills a vector of that size.
    uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(device_.physicalDevice, surface_, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device_.physicalDevice, surface_, &count, formats.data());
    count = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(device_.physicalDevice, surface_, &count, nullptr);
    std::vector<VkPresentModeKHR> modes(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(device_.physicalDevice, surface_, &count,
                                              modes.data());
    const VkSurfaceFormatKHR format = ChooseSurfaceFormat(formats);
    VkFormatProperties formatProperties{};
    vkGetPhysicalDeviceFormatProperties(device_.physicalDevice, format.format, &formatProperties);
    // Being a transfer destination is not enough for vkCmdBlitImage: the format itself must
    // support being a blit target with optimal tiling.
    if (!(formatProperties.optimalTilingFeatures & VK_FORMAT_FEATURE_BLIT_DST_BIT)) {
        *error = "the window's image format cannot be the target of a scaled copy";
        return false;
    }

    // Asks for one image more than the minimum, so that an acquire is less likely to wait for the
    // presentation engine, and for at least 2. A maximum of 0 means no limit: minimum 2 and
    // maximum 0 give 3, while minimum 2 and maximum 2 give 2.
    uint32_t imageCount = std::max<uint32_t>(caps.minImageCount + 1, 2);
    if (caps.maxImageCount != 0) imageCount = std::min(imageCount, caps.maxImageCount);

    VkSwapchainCreateInfoKHR info =
        Info<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
    info.surface = surface_;
    info.minImageCount = imageCount;
    info.imageFormat = format.format;
    info.imageColorSpace = format.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                            ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                            : caps.currentTransform;
    info.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                              ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                              : VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    info.presentMode = ChoosePresentMode(modes);
    info.clipped = VK_TRUE;
    // Handing over the old swapchain lets the driver reuse its resources; on the first build this
    // is null, which Vulkan accepts. The old handle must stay valid until the create call returns,
    // so DropSwapchain comes after it.
    info.oldSwapchain = swapchain_;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    result = vkCreateSwapchainKHR(device_.device, &info, nullptr, &swapchain);
    DropSwapchain();  // the old one is retired whether or not the new one was made
    if (result != VK_SUCCESS) {
        *error = VkError("vkCreateSwapchainKHR", result);
        return false;
    }
    swapchain_ = swapchain;
    format_ = format;
    extent_ = extent;

    count = 0;
    vkGetSwapchainImagesKHR(device_.device, swapchain_, &count, nullptr);
    images_.resize(count);
    vkGetSwapchainImagesKHR(device_.device, swapchain_, &count, images_.data());
    // One semaphore per image, picked by image index: presentation waits on it, and getting the
    // same image back from an acquire shows that the earlier present has let go of it.
    copyDone_.resize(count);
    for (UniqueSemaphore& s : copyDone_) {
        if (!MakeSemaphore(device_.device, &s, error)) return false;
    }
    // An acquire needs its semaphore before the image index is known, so these are cycled
    // separately from the images, with one to spare: 3 images get 4 slots.
    acquireSlots_.resize(count + 1);
    for (AcquireSlot& slot : acquireSlots_) {
        if (!MakeSemaphore(device_.device, &slot.semaphore, error)) return false;
    }
    // The new slot list may be shorter than the old one, so an index kept from before could lie
    // past its end.
    nextSlot_ = 0;
    stale_ = false;
    return true;
}

// Copies `source` to the window, scaled, and submits the frame. `source` must be in the general
// layout and is returned to it. stale_ carries what one call learns to the next: once set, the
// next pass of the loop or the next frame rebuilds the swapchain first.
PresentStatus SwapchainPresenter::Present(VkImage source, uint32_t sourceWidth,
                                          uint32_t sourceHeight, std::string* error) {
    Submission& submission = *device_.submission;
    // Whatever happens to the window, the frame's own work is carried out.
    auto finishOffscreen = [&](PresentStatus status) {
        // Kept apart from *error so that a failed submission does not overwrite the message of the
        // failure that led here.
        std::string submitError;
        if (!submission.Submit(&submitError) && status != PresentStatus::Failed) {
            *error = submitError;
            return PresentStatus::Failed;
        }
        return status;
    };

    // A minimised window shows nothing, as on the platform, where Present then reports the
    // window occluded; the swapchain is kept for when it comes back.
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED)
        return finishOffscreen(PresentStatus::Occluded);

    // A window that changed size makes the swapchain out of date, usually at the acquire: it is
    // rebuilt for the new size and the frame tries once more. A window still changing under a
    // second swapchain skips this frame; neither is a failure.
    uint32_t imageIndex = 0;
    AcquireSlot* slot = nullptr;
    // Makes at most two acquires. If the first is out of date, stale_ is set and `continue` leads
    // to a rebuild; if the second is out of date too, the frame gives up its copy and is submitted
    // without one.
    for (int attempt = 0;; ++attempt) {
        if (stale_ || swapchain_ == VK_NULL_HANDLE) {
            if (!Rebuild(error)) {
                DropSwapchain();
                stale_ = true;
                return finishOffscreen(PresentStatus::Failed);
            }
            if (swapchain_ == VK_NULL_HANDLE) return finishOffscreen(PresentStatus::Occluded);
        }
        // Taken after a rebuild, which makes new slots.
        slot = &acquireSlots_[nextSlot_];
        nextSlot_ = (nextSlot_ + 1) % acquireSlots_.size();
        // A slot's semaphore may be signalled again only once the submission that waited on it has
        // finished. This also limits how far the CPU runs ahead: with 4 slots, the fifth frame
        // waits for the first one's work.
        if (!submission.IsComplete(slot->lastSerial) &&
            !submission.WaitForSerial(slot->lastSerial, error)) {
            return PresentStatus::Failed;
        }
        // With an unlimited timeout the call blocks until an image is free, so running out of time
        // is not a result to handle.
        const VkResult result =
            vkAcquireNextImageKHR(device_.device, swapchain_, UINT64_MAX, slot->semaphore.get(),
                                  VK_NULL_HANDLE, &imageIndex);
        if (result == VK_SUCCESS) break;
        // Set for every result but plain success. A suboptimal acquire has still handed over an
        // image and signalled the semaphore, so the frame must go on and use both; the rebuild
        // waits for the next frame. An out-of-date acquire has done neither.
        stale_ = true;
        if (result == VK_SUBOPTIMAL_KHR) break;  // still usable for this frame
        if (result == VK_ERROR_OUT_OF_DATE_KHR) {
            if (attempt == 0) continue;
            return finishOffscreen(PresentStatus::Occluded);
        }
        *error = VkError("vkAcquireNextImageKHR", result);
        return finishOffscreen(PresentStatus::Failed);
    }
    VkImage target = images_[imageIndex];

    VkCommandBuffer cmd = submission.Commands();
    // Everything drawn before is finished and visible to the copy; the swapchain image is
    // taken as it comes (its old contents are discarded).
    VkMemoryBarrier before = Info<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    before.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    before.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    const VkImageSubresourceRange targetRange = SubresourceRange(VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
    const VkImageMemoryBarrier toCopy =
        ImageBarrier(target, targetRange, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                     VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    // The semaphore wait given to Submit below takes effect at the transfer stage. This barrier's
    // source stages include that stage, so the change of layout cannot start before the acquired
    // image is really available.
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                         1, &before, 0, nullptr, 1, &toCopy);

    VkImageBlit blit{};
    blit.srcSubresource = SubresourceLayers(VK_IMAGE_ASPECT_COLOR_BIT, 0);
    // The first corner of both boxes stays at zero from the initialiser, so the whole source is
    // stretched over the whole window without keeping its proportions: 1280x720 to 1920x1080
    // scales by 1.5 both ways, while 1000x1000 would scale each axis differently.
    blit.srcOffsets[1] = {static_cast<int32_t>(sourceWidth), static_cast<int32_t>(sourceHeight), 1};
    blit.dstSubresource = SubresourceLayers(VK_IMAGE_ASPECT_COLOR_BIT, 0);
    blit.dstOffsets[1] = {static_cast<int32_t>(extent_.width), static_cast<int32_t>(extent_.height),
                          1};
    RecordLayoutChange(cmd, source, VK_IMAGE_ASPECT_COLOR_BIT, 1, VK_IMAGE_LAYOUT_GENERAL,
                       VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    vkCmdBlitImage(cmd, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
    RecordLayoutChange(cmd, source, VK_IMAGE_ASPECT_COLOR_BIT, 1,
                       VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);

    const VkImageMemoryBarrier toPresent =
        ImageBarrier(target, targetRange, VK_ACCESS_TRANSFER_WRITE_BIT, 0,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    // No later access is named because presentation waits on the copyDone semaphore, whose signal
    // already makes the finished writes available.
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                         0, 0, nullptr, 0, nullptr, 1, &toPresent);

    // Read before Submit, while the copy's command buffer is still the one being recorded; this is
    // the serial the slot waits for when its turn comes again.
    slot->lastSerial = submission.RecordingSerial();
    VkSemaphore copyDone = copyDone_[imageIndex].get();
    // Only the transfer stage waits for the acquired image, so drawing and compute work in the
    // same submission can start earlier.
    if (!submission.Submit(error, {slot->semaphore.get()}, {VK_PIPELINE_STAGE_TRANSFER_BIT},
                           {copyDone})) {
        // The acquire semaphore stays signalled with no waiter: start over with new ones.
        stale_ = true;
        return PresentStatus::Failed;
    }

    VkPresentInfoKHR present = Info<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &copyDone;
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain_;
    present.pImageIndices = &imageIndex;
    const VkResult result = vkQueuePresentKHR(device_.queue, &present);
    if (result == VK_SUBOPTIMAL_KHR || result == VK_ERROR_OUT_OF_DATE_KHR) {
        // Out of date here, the frame was dropped by a window that changed size since the
        // acquire: the next one goes to a new swapchain. The platform's Present succeeds then.
        stale_ = true;
        return PresentStatus::Shown;
    }
    if (result != VK_SUCCESS) {
        stale_ = true;
        *error = VkError("vkQueuePresentKHR", result);
        return PresentStatus::Failed;
    }
    // A window resized since the swapchain was made gets a new one on the next frame.
    int w = 0, h = 0;
    // Catches a resize that the driver did not report. If the swapchain is 1280x720 and the window
    // is now 1600x900, this frame still counts as shown and the next Present rebuilds.
    SDL_Vulkan_GetDrawableSize(window_, &w, &h);
    if (static_cast<uint32_t>(w) != extent_.width || static_cast<uint32_t>(h) != extent_.height) {
        stale_ = true;
    }
    return PresentStatus::Shown;
}

}  // namespace gw::vk

namespace gw::gpu {

// Keeps the Vulkan presenter out of the gpu interface: Presenter holds only a pointer to this.
struct Presenter::State {
    std::unique_ptr<vk::SwapchainPresenter> swapchain;
};

Presenter::Presenter(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it.
Presenter::~Presenter() = default;

// Presents the whole image at its described size and translates the status. Failed leaves the
// switch and shares the final return, with the message already in *error.
PresentStatus Presenter::Present(const Image& source, std::string* error) {
    vk::MarkUsed(source);
    const ImageDesc& d = source.desc();
    switch (state_->swapchain->Present(vk::HandleOf(source), d.width, d.height, error)) {
        case vk::PresentStatus::Shown:
            return PresentStatus::Shown;
        case vk::PresentStatus::Occluded:
            return PresentStatus::Occluded;
        case vk::PresentStatus::Failed:
            break;
    }
    return PresentStatus::Failed;
}

// `nativeWindow` must be an SDL_Window*; the cast below cannot check that. A null window is turned
// down by SwapchainPresenter::Create with a message.
std::unique_ptr<Presenter> Device::CreatePresenter(void* nativeWindow, std::string* error) {
    vk::Backend& b = *state_->backend;
    // Both halves are needed: the instance's surface extensions to make a surface, and the
    // device's swapchain support to present to it.
    if (!b.surfaceExtensionsEnabled() || !b.capabilities().swapchain) {
        *error = "the device was made without window surfaces";
        return nullptr;
    }
    // These are the backend's own handles and a pointer to its submission, which the presenter
    // still uses in its destructor, so the backend must outlive the presenter.
    const vk::PresentDevice target{b.instance(), b.physicalDevice(), b.device(),
                                   b.queue(),    b.queueFamily(),    &b.submission()};
    auto state = std::make_unique<Presenter::State>();
    state->swapchain =
        vk::SwapchainPresenter::Create(target, static_cast<SDL_Window*>(nativeWindow), error);
    if (!state->swapchain) return nullptr;
    return std::make_unique<Presenter>(std::move(state));
}

}  // namespace gw::gpu
