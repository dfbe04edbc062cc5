// One recording command buffer at a time, submitted in order; fences per batch; deferred
// destruction and per-batch descriptor pools released when the batch's fence signals.
#include "vulkan/vk_submission.h"

#include "vulkan/vk_info.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

namespace gw::vk {

namespace {
// Records commands into one batch at a time, submits batches under rising serials and releases
// what they held once their fences signal. A batch moves from current_ to inFlight_ in Submit,
// then through FinishBatch to spare_ for reuse, while its descriptor pools go to sparePools_.
// recordingSerial_ numbers the batch being filled and completedSerial_ the newest one done; when
// the latter advances, RunDeferred destroys or calls back what was waiting for it. Init must
// succeed before anything is recorded. A wait past the bound or a lost device leads to Remove,
// after which Submit drops work instead of queueing it.
constexpr uint32_t kSetsPerPool = 256;

// GLINTWORK_GPU_TIMEOUT_MS: how long one batch may run before the device is removed.
uint64_t TimeoutFromEnvironment() {
    constexpr uint64_t kDefaultMs = 2000;
    const char* text = std::getenv("GLINTWORK_GPU_TIMEOUT_MS");
    if (!text || !*text) return kDefaultMs * 1'000'000ull;
    char* end = nullptr;
    const unsigned long long ms = std::strtoull(text, &end, 10);
    // The whole text must be a number from 1 to 3'600'000 (one hour). "500" gives 500'000'000 ns,
    // while "500ms", "0" and "4000000" fall back to the default.
    if (*end != '\0' || ms == 0 || ms > 3'600'000ull) return kDefaultMs * 1'000'000ull;
    return ms * 1'000'000ull;
}

// The steady clock does not jump when the system time is set, so a wait is neither stretched nor
// cut short.
uint64_t NowNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// CPU time of every thread of the process, the driver's included.
uint64_t ProcessCpuNs() {
    // The sum over threads can outrun the wall clock: four busy threads add about 4 s in one
    // second. WaitFence therefore tests both clocks.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1'000'000'000ull + uint64_t(t.tv_nsec);
}

// Any reason but Hung reads as a lost device, so callers ask only once removal_ is set.
std::string RemovedError(gpu::DeviceRemoval why, uint64_t timeoutNs) {
    if (why == gpu::DeviceRemoval::Hung)
        return "the device was removed: a submission ran past " +
               std::to_string(timeoutNs / 1'000'000) + " ms (hung)";
    return "the device was removed: the driver reported it lost";
}
}  // namespace

// After an explicit Shutdown this returns at once, because device_ is null by then.
Submission::~Submission() { Shutdown(); }

bool Submission::Init(VkDevice device, VkQueue queue, uint32_t queueFamily, std::string* error) {
    device_ = device;
    queue_ = queue;
    timeoutNs_ = TimeoutFromEnvironment();
    VkCommandPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Lets FinishBatch reset one command buffer on its own; without this flag the buffers of a
    // pool can only be reset together.
    info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    info.queueFamilyIndex = queueFamily;
    VkCommandPool pool = VK_NULL_HANDLE;
    if (VkResult r = vkCreateCommandPool(device_, &info, nullptr, &pool); r != VK_SUCCESS) {
        *error = VkError("vkCreateCommandPool", r);
        return false;
    }
    commandPool_ = UniqueCommandPool(device_, pool);
    return true;
}

void Submission::Shutdown() {
    if (!device_) return;
    std::string ignored;
    if (recording_) Submit(&ignored);  // dropped when the device is removed
    // Work nobody waited for gets the same bound as a wait; a runaway program is stopped by
    // the abort flag before the device goes.
    if (!queueStuck_) {
        // The batches stay in the deque here and are released together below. Remove drains the
        // deque itself, so the loop must not go on after calling it.
        for (size_t done = 0; done < inFlight_.size(); ++done) {
            if (WaitFence(inFlight_[done]->fence.get(), timeoutNs_) == VK_SUCCESS) continue;
            Remove(removal_ == gpu::DeviceRemoval::None ? gpu::DeviceRemoval::Hung : removal_);
            break;
        }
    }
    // Only work that ignored the abort flag (a queue left stuck) keeps this waiting.
    vkDeviceWaitIdle(device_);
    while (!inFlight_.empty()) {
        FinishBatch(*inFlight_.front());
        inFlight_.pop_front();
    }
    // The device is idle, so even the serial being recorded counts as done and what waits for it
    // is released.
    completedSerial_ = recordingSerial_;
    RunDeferred();
    // An entry filed under a still newer serial is destroyed here without its callback being run.
    deferred_.clear();
    current_.reset();
    spare_.clear();
    sparePools_.clear();
    // Batches hold their command buffers as plain handles; destroying the pool is what frees them.
    commandPool_.reset();
    device_ = VK_NULL_HANDLE;
}

// Two steps, each skipped when already done: get a batch, then begin its command buffer. Recording
// functions can therefore call it every time.
bool Submission::BeginBatch() {
    if (!current_) {
        if (!spare_.empty()) {
            current_ = std::move(spare_.back());
            spare_.pop_back();
        } else {
            // The batch becomes current_ only when it has both a command buffer and a fence, so
            // after a failure the next call starts over.
            auto batch = std::make_unique<Batch>();
            VkCommandBufferAllocateInfo alloc{};
            alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
            alloc.commandPool = commandPool_.get();
            alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
            alloc.commandBufferCount = 1;
            if (vkAllocateCommandBuffers(device_, &alloc, &batch->commands) != VK_SUCCESS)
                return false;
            VkFenceCreateInfo fenceInfo{};
            fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
            VkFence fence = VK_NULL_HANDLE;
            if (vkCreateFence(device_, &fenceInfo, nullptr, &fence) != VK_SUCCESS) return false;
            batch->fence = UniqueFence(device_, fence);
            current_ = std::move(batch);
        }
        // A reused batch still carries its old serial, so new and reused ones alike are stamped
        // here.
        current_->serial = recordingSerial_;
    }
    if (!recording_) {
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        if (vkBeginCommandBuffer(current_->commands, &begin) != VK_SUCCESS) return false;
        recording_ = true;
    }
    return true;
}

// Asking for the buffer opens the batch, so the next Submit sends it even if no command was
// recorded. The result is null when a batch cannot be begun.
VkCommandBuffer Submission::Commands() {
    if (!BeginBatch()) return VK_NULL_HANDLE;
    return current_->commands;
}

bool Submission::SubmitIfLarge(std::string* error) {
    // Only RecordBarrier raises the count. At 1023 this returns true and does nothing; at 1024 it
    // submits.
    return commandCount_ < kLargeBatch || Submit(error);
}

void Submission::RecordBarrier() {
    if (!BeginBatch()) return;
    ++commandCount_;
    VkMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    // The first scope of a barrier takes in everything earlier in the queue's submission order, so
    // it also covers batches already submitted.
    vkCmdPipelineBarrier(current_->commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                         VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &barrier, 0, nullptr, 0,
                         nullptr);
}

// waitStages needs one entry for each wait semaphore, since Vulkan reads both arrays with the same
// count.
bool Submission::Submit(std::string* error, const std::vector<VkSemaphore>& waitSemaphores,
                        const std::vector<VkPipelineStageFlags>& waitStages,
                        const std::vector<VkSemaphore>& signalSemaphores) {
    if (removal_ != gpu::DeviceRemoval::None) {
        // Nothing reaches the queue after removal. Dropping the recording keeps its retired
        // objects from waiting for a submission that will not come.
        DiscardRecording();
        *error = RemovedError(removal_, timeoutNs_);
        return false;
    }
    // With nothing recorded the semaphores are not touched, so a caller that passes some must have
    // recorded something first.
    if (!recording_) {
        Poll();
        return true;
    }
    // Make every write of the batch visible to the CPU once its fence has signalled.
    VkMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(current_->commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                         VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
    recording_ = false;
    commandCount_ = 0;
    if (VkResult r = vkEndCommandBuffer(current_->commands); r != VK_SUCCESS) {
        *error = VkError("vkEndCommandBuffer", r);
        return false;
    }
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = static_cast<uint32_t>(waitSemaphores.size());
    submit.pWaitSemaphores = waitSemaphores.data();
    submit.pWaitDstStageMask = waitStages.data();
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &current_->commands;
    submit.signalSemaphoreCount = static_cast<uint32_t>(signalSemaphores.size());
    submit.pSignalSemaphores = signalSemaphores.data();
    VkResult r = vkQueueSubmit(queue_, 1, &submit, current_->fence.get());
    // The serial is used up whether or not the submit worked: if 7 is refused, recording goes on
    // as 8.
    ++recordingSerial_;
    if (r != VK_SUCCESS) {
        // The batch never reaches the queue and its fence will not signal: count it as done
        // (its work is lost) so that nobody waits for it forever.
        *error = VkError("vkQueueSubmit", r);
        FinishBatch(*current_);
        spare_.push_back(std::move(current_));
        if (r == VK_ERROR_DEVICE_LOST) {
            Remove(gpu::DeviceRemoval::Failed);
            return false;
        }
        // Once the earlier batches have finished, this serial counts as done with them.
        for (auto& batch : inFlight_) {
            if (WaitFence(batch->fence.get(), timeoutNs_) != VK_SUCCESS) {
                Remove(gpu::DeviceRemoval::Hung);
                return false;
            }
        }
        // The refused serial has no batch in inFlight_, so only an empty deque lets Poll step over
        // it. With 5 and 6 finished and 7 refused, completedSerial_ becomes 8 - 1 = 7.
        Poll();
        return false;
    }
    inFlight_.push_back(std::move(current_));
    // Releasing older batches at each submit refills spare_ even when nobody waits.
    Poll();
    return true;
}

bool Submission::WaitForSerial(uint64_t serial, std::string* error) {
    // Tested before removal, so work that had finished still answers true on a removed device.
    if (serial <= completedSerial_) return true;
    if (removal_ != gpu::DeviceRemoval::None) {
        *error = RemovedError(removal_, timeoutNs_);
        return false;
    }
    // This serial belongs to the batch still open, whose fence cannot signal until it is
    // submitted.
    if (serial >= recordingSerial_) {
        if (recording_) {
            if (!Submit(error)) return false;
        } else {
            serial = recordingSerial_ - 1;  // nothing was recorded under the newer serial
        }
    }
    // Oldest first, stopping at the first newer batch: with 4, 5 and 6 in flight, a wait for 5
    // finishes 4 and 5 and leaves 6.
    while (!inFlight_.empty() && inFlight_.front()->serial <= serial) {
        Batch& batch = *inFlight_.front();
        VkFence fence = batch.fence.get();
        const VkResult r = WaitFence(fence, timeoutNs_);
        if (r != VK_SUCCESS) {
            // Remove may finish this batch and take it out of inFlight_, so `batch` must not be
            // used after the call.
            Remove(r == VK_TIMEOUT ? gpu::DeviceRemoval::Hung : gpu::DeviceRemoval::Failed);
            *error = RemovedError(removal_, timeoutNs_);
            return false;
        }
        FinishBatch(batch);
        spare_.push_back(std::move(inFlight_.front()));
        inFlight_.pop_front();
    }
    // Serials without a batch complete with the batches before them.
    completedSerial_ = std::max(completedSerial_, serial);
    RunDeferred();
    return true;
}

VkResult Submission::WaitFence(VkFence fence, uint64_t ns) const {
    // The device is the driver's threads: on a loaded machine they get less of the CPU, and
    // work that has not had the bound's worth of it has not run past the bound. Waking every
    // slice costs nothing next to a frame.
    constexpr uint64_t kSliceNs = 50'000'000ull, kHardCap = 30;
    const uint64_t wallStart = NowNs(), cpuStart = ProcessCpuNs();
    for (;;) {
        // Sleeping at most 50 ms at a time lets both clocks be read again while the fence is
        // silent. Success or a driver error returns at once.
        const VkResult r = vkWaitForFences(device_, 1, &fence, VK_TRUE, std::min(ns, kSliceNs));
        if (r != VK_TIMEOUT) return r;
        const uint64_t wall = NowNs() - wallStart, cpu = ProcessCpuNs() - cpuStart;
        // With the 2 s default, a process that has used 2 s of CPU by then times out at 2 s. One
        // that got only 0.5 s waits on until its CPU time reaches 2 s or 60 s have passed. With ns
        // of 0 the fence is checked once.
        if ((wall >= ns && cpu >= ns) || wall >= kHardCap * ns) return VK_TIMEOUT;
    }
}

void Submission::Remove(gpu::DeviceRemoval why) {
    // The first reason stays. removal_ is set before onRemoved_ runs, so a call that comes back
    // here from the callback returns at once.
    if (removal_ != gpu::DeviceRemoval::None) return;
    removal_ = why;
    if (onRemoved_) onRemoved_();
    DiscardRecording();
    // One more bound for the queue to drain now that the programs' loops are told to stop.
    const uint64_t deadline = NowNs() + timeoutNs_;
    while (!inFlight_.empty()) {
        const uint64_t now = NowNs();
        const uint64_t left = now < deadline ? deadline - now : 0;
        if (WaitFence(inFlight_.front()->fence.get(), left) != VK_SUCCESS) {
            // The batches left keep their fences, command buffers and pools, since the queue may
            // still be using them. Shutdown then skips its bounded waits and goes straight to the
            // idle wait.
            queueStuck_ = true;
            break;
        }
        completedSerial_ = inFlight_.front()->serial;
        FinishBatch(*inFlight_.front());
        spare_.push_back(std::move(inFlight_.front()));
        inFlight_.pop_front();
    }
    if (inFlight_.empty()) completedSerial_ = recordingSerial_ - 1;
    RunDeferred();
}

void Submission::DiscardRecording() {
    if (!recording_) return;
    // The batch never went to the queue, so once ended it can be reset and reused without waiting
    // for its fence.
    vkEndCommandBuffer(current_->commands);
    recording_ = false;
    commandCount_ = 0;
    FinishBatch(*current_);
    spare_.push_back(std::move(current_));
    ++recordingSerial_;
    // The dropped serial counts as done only with nothing in flight. If 3 is still running when 4
    // is dropped, objects filed under 4 may be in use by 3.
    if (inFlight_.empty()) completedSerial_ = recordingSerial_ - 1;
    RunDeferred();
}

void Submission::Poll() {
    while (!inFlight_.empty()) {
        Batch& batch = *inFlight_.front();
        const VkResult status = vkGetFenceStatus(device_, batch.fence.get());
        if (status == VK_ERROR_DEVICE_LOST) {
            // Remove drains the queue and runs the deferred work itself, so nothing is left to do
            // here.
            Remove(gpu::DeviceRemoval::Failed);
            return;
        }
        // Completion is taken in submission order, so the first unfinished batch ends the scan.
        if (status != VK_SUCCESS) break;
        completedSerial_ = batch.serial;
        FinishBatch(batch);
        spare_.push_back(std::move(inFlight_.front()));
        inFlight_.pop_front();
    }
    // This covers serials that were refused or dropped and so have no batch to report them.
    if (inFlight_.empty()) completedSerial_ = recordingSerial_ - 1;
    RunDeferred();
}

// The GPU must be done with the batch or never have received it. The fence has to be unsignalled
// again before the batch can be submitted anew.
void Submission::FinishBatch(Batch& batch) {
    VkFence fence = batch.fence.get();
    vkResetFences(device_, 1, &fence);
    vkResetCommandBuffer(batch.commands, 0);
    for (auto& pool : batch.descriptorPools) {
        // This frees every set of the pool at once, so no descriptor set of the batch may be used
        // afterwards.
        vkResetDescriptorPool(device_, pool.get(), 0);
        sparePools_.push_back(std::move(pool));
    }
    batch.descriptorPools.clear();
}

void Submission::RunDeferred() {
    // Callbacks may retire more objects: take the finished entries out before running them.
    auto firstDone =
        std::stable_partition(deferred_.begin(), deferred_.end(),
                              [&](const Deferred& d) { return d.serial > completedSerial_; });
    // Pending entries now stand in front and finished ones behind, each group in the order
    // retired. With completedSerial_ at 5, serials 4, 7, 5 become 7, 4, 5 and the last two are
    // taken.
    if (firstDone == deferred_.end()) return;
    std::vector<Deferred> done(std::make_move_iterator(firstDone),
                               std::make_move_iterator(deferred_.end()));
    deferred_.erase(firstDone, deferred_.end());
    for (auto& d : done) {
        // An entry carries either an object, from Retire, or a callback, from OnComplete.
        d.object.reset();
        if (d.callback) d.callback();
    }
}

void Submission::Retire(std::unique_ptr<RetiredObject> object, uint64_t lastUse) {
    // Zero can stand for the default because serials start at 1.
    if (lastUse == 0) lastUse = LatestSerial();
    // The parameter owns the object, so returning without storing it is what destroys it.
    if (lastUse <= completedSerial_) return;  // destroyed now
    deferred_.push_back({lastUse, std::move(object), {}});
}

void Submission::OnComplete(std::function<void()> callback, uint64_t lastUse) {
    if (lastUse == 0) lastUse = LatestSerial();
    if (lastUse <= completedSerial_) {
        // The callback runs inside this call, so the caller must be ready for its effects before
        // OnComplete returns.
        callback();
        return;
    }
    deferred_.push_back({lastUse, nullptr, std::move(callback)});
}

// A batch must be open, as AllocateDescriptorSet makes sure. The pool goes to the end of the
// batch's list, where allocation looks for it.
bool Submission::NewDescriptorPool(std::string* error) {
    // Spare pools were reset by FinishBatch, so they come back empty.
    if (!sparePools_.empty()) {
        current_->descriptorPools.push_back(std::move(sparePools_.back()));
        sparePools_.pop_back();
        return true;
    }
    // The counts are shared by the whole pool, not limits for one set: 256 sets draw on 1024
    // uniform and 2048 storage buffers, and one set may take more than the average.
    const VkDescriptorPoolSize sizes[] = {
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kSetsPerPool * 4},
        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kSetsPerPool * 8},
        {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, kSetsPerPool * 4},
        {VK_DESCRIPTOR_TYPE_SAMPLER, kSetsPerPool * 4},
        {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kSetsPerPool},
        {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, kSetsPerPool * 2},
        {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, kSetsPerPool * 2},
        {VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, kSetsPerPool * 2},
    };
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    info.maxSets = kSetsPerPool;
    info.poolSizeCount = static_cast<uint32_t>(std::size(sizes));
    info.pPoolSizes = sizes;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (VkResult r = vkCreateDescriptorPool(device_, &info, nullptr, &pool); r != VK_SUCCESS) {
        *error = VkError("vkCreateDescriptorPool", r);
        return false;
    }
    current_->descriptorPools.emplace_back(device_, pool);
    return true;
}

VkDescriptorSet Submission::AllocateDescriptorSet(VkDescriptorSetLayout layout,
                                                  std::string* error) {
    // The set lives in the open batch's pools, so it must be used before that batch is submitted.
    if (!BeginBatch()) {
        *error = "cannot begin a command buffer";
        return VK_NULL_HANDLE;
    }
    VkResult result = VK_ERROR_OUT_OF_POOL_MEMORY;
    // The first pass may find no pool or a full one; a pool is then added and the second pass
    // tries again. Further passes would not help, as each pool has the same capacity.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!current_->descriptorPools.empty()) {
            VkDescriptorSetAllocateInfo alloc{};
            alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
            // Only the newest pool is tried; earlier ones in the list have already turned a
            // request down.
            alloc.descriptorPool = current_->descriptorPools.back().get();
            alloc.descriptorSetCount = 1;
            alloc.pSetLayouts = &layout;
            VkDescriptorSet set = VK_NULL_HANDLE;
            result = vkAllocateDescriptorSets(device_, &alloc, &set);
            if (result == VK_SUCCESS) return set;
        }
        if (!NewDescriptorPool(error)) return VK_NULL_HANDLE;
    }
    *error = VkError("vkAllocateDescriptorSets", result);
    return VK_NULL_HANDLE;
}

}  // namespace gw::vk
