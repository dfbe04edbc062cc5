// Command recording and submission. All work goes into one command buffer that is submitted
// in issue order (on Flush, or when the CPU must wait). Each submitted batch has a fence and
// a serial number; objects retired while a batch may still use them are destroyed once the
// batch's fence has signalled. Descriptor sets come from pools that belong to the batch.
//
// No wait is unbounded: a batch that has not finished within the time bound (2 s, as the
// platform allows a GPU packet; GLINTWORK_GPU_TIMEOUT_MS sets it) removes the device. On a
// CPU driver the device's time is CPU time: a wait gives up once the bound has passed and the
// process has also used the bound's worth of CPU meanwhile (so a loaded machine does not
// remove a device whose work merely waited for a core), and after 30 bounds in any case.
// The device then raises its abort flag, which stops the loops of every program it runs
// (spirv/loop_bound.h), waits a while more for the queue to drain, and from then on records
// and submits nothing: waits return false at once and the front end answers "removed".
#pragma once

#include "gpu/commands.h"
#include "vulkan/vk_handles.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gw::vk {

// Something whose destruction waits for the GPU. Wrap any move-only owner with Retiree.
struct RetiredObject {
    virtual ~RetiredObject() = default;
};
template <typename T>
struct Retiree : RetiredObject {
    explicit Retiree(T&& v) : value(std::move(v)) {}
    T value;
};

class Submission {
  public:
    ~Submission();
    bool Init(VkDevice device, VkQueue queue, uint32_t queueFamily, std::string* error);
    void Shutdown();  // waits for all work and destroys everything retired

    // Called once when the device is removed, before the submission waits for the queue to
    // drain (the back end raises its abort flag there).
    void SetOnRemoved(std::function<void()> onRemoved) { onRemoved_ = std::move(onRemoved); }
    // Why the device was removed (None while it works).
    gpu::DeviceRemoval removal() const { return removal_; }
    // The bound on one wait, from GLINTWORK_GPU_TIMEOUT_MS (default 2000 ms).
    uint64_t timeoutNs() const { return timeoutNs_; }
    // Marks the device removed, raises the abort flag and gives the queue one more time bound
    // to finish; what finished is released, what did not leaves the queue stuck. Waits call
    // it; so does a draw in parts that has run past the bound (vk_draw_commands.cpp).
    void Remove(gpu::DeviceRemoval why);
    // True when even the abort flag did not end the submitted work: the queue may still run.
    bool queueStuck() const { return queueStuck_; }

    // The command buffer being recorded (begun on first use). Commands recorded here run
    // after everything recorded earlier; RecordBarrier orders memory between them.
    VkCommandBuffer Commands();
    // A full memory barrier: every earlier write (of this or an earlier batch) is visible to
    // every later access. Recorded before each command that touches memory.
    void RecordBarrier();
    // Submits without waiting when the batch being recorded holds many commands, so that a
    // long run of work with no wait does not keep growing. Call before starting a command
    // (never between allocating its descriptor set and recording it).
    bool SubmitIfLarge(std::string* error);
    // Serial of the batch being recorded; work recorded now completes with this serial.
    uint64_t RecordingSerial() const { return recordingSerial_; }
    // The newest serial that recorded or submitted work may carry.
    uint64_t LatestSerial() const { return recording_ ? recordingSerial_ : recordingSerial_ - 1; }

    // Submits the recorded commands (no-op when empty). Semaphores are for the swap chain.
    // Returns false and fills *error when the queue submit fails.
    bool Submit(std::string* error, const std::vector<VkSemaphore>& waitSemaphores = {},
                const std::vector<VkPipelineStageFlags>& waitStages = {},
                const std::vector<VkSemaphore>& signalSemaphores = {});
    // Waits until every batch up to `serial` has completed (submitting first if needed).
    bool WaitForSerial(uint64_t serial, std::string* error);
    bool WaitIdle(std::string* error) { return WaitForSerial(LatestSerial(), error); }
    bool IsComplete(uint64_t serial) const { return serial <= completedSerial_; }
    // Checks fences without blocking and releases what finished batches held.
    void Poll();

    // Keeps `object` alive until the batch with serial `lastUse` has completed (default: the
    // batch being recorded now); destroys it at once when that batch is already done.
    void Retire(std::unique_ptr<RetiredObject> object, uint64_t lastUse = 0);
    template <typename T>
    void RetireValue(T&& value, uint64_t lastUse = 0) {
        Retire(std::unique_ptr<RetiredObject>(new Retiree<T>(std::move(value))), lastUse);
    }
    // Runs `callback` once the batch with serial `lastUse` (default: the one being recorded)
    // has completed, at once if it already has (e.g. return a buffer to a pool).
    void OnComplete(std::function<void()> callback, uint64_t lastUse = 0);

    // A descriptor set of `layout` that lives as long as the batch being recorded.
    VkDescriptorSet AllocateDescriptorSet(VkDescriptorSetLayout layout, std::string* error);

  private:
    struct Batch {
        VkCommandBuffer commands = VK_NULL_HANDLE;
        UniqueFence fence;
        uint64_t serial = 0;
        std::vector<UniqueDescriptorPool> descriptorPools;
    };
    struct Deferred {
        uint64_t serial = 0;
        std::unique_ptr<RetiredObject> object;
        std::function<void()> callback;
    };
    bool BeginBatch();
    void FinishBatch(Batch& batch);  // after its fence signalled
    bool NewDescriptorPool(std::string* error);

    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    UniqueCommandPool commandPool_;
    std::unique_ptr<Batch> current_;               // being recorded
    std::deque<std::unique_ptr<Batch>> inFlight_;  // submitted, oldest first
    std::vector<std::unique_ptr<Batch>> spare_;    // finished, for reuse
    std::vector<UniqueDescriptorPool> sparePools_;
    std::vector<Deferred> deferred_;
    void RunDeferred();  // destroys / calls back what completed batches released
    // Drops the batch being recorded without submitting it (after removal).
    void DiscardRecording();
    // Waits for `fence` for the time bound `ns` as above; VK_TIMEOUT when it did not signal.
    VkResult WaitFence(VkFence fence, uint64_t ns) const;

    std::function<void()> onRemoved_;
    gpu::DeviceRemoval removal_ = gpu::DeviceRemoval::None;
    uint64_t timeoutNs_ = 2'000'000'000ull;
    bool queueStuck_ = false;
    uint64_t recordingSerial_ = 1;
    uint64_t completedSerial_ = 0;
    bool recording_ = false;
    uint32_t commandCount_ = 0;  // commands (barriers) in the batch being recorded
    static constexpr uint32_t kLargeBatch = 1024;
};

}  // namespace gw::vk
