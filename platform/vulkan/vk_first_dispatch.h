// What a compute program's first dispatch took, remembered across starts, so that the next
// start can build that pipeline before the frame that needs it. Building a compute pipeline is
// where the CPU driver compiles the kernel, tens of ms for the ray kernel, and the driver's own
// cache does not keep that work.
//
// Two records, both only hints (every dispatch still chooses from what is bound, and a wrong,
// damaged or missing record costs only the build at that dispatch):
//  - per program and device: the uniform blocks of each t slot its first dispatch took, and
//    that pipeline's module words, layout, entry point and subgroup size, and on a device with
//    shader objects the driver's binary of it (a shader object is made from that in a tenth
//    of the time; the driver refuses one it did not make, and the words are built instead);
//  - per start (the same executable, arguments and device): the programs whose first dispatch
//    came first, in order. When a device is made, the pipelines of those programs start
//    building at once, each on a thread of its own; a program made later from the same words
//    takes its pipeline from there.
// Records live in the shader cache's folder: $GLINTWORK_SHADER_CACHE when set ("0": none),
// else $XDG_CACHE_HOME/glintwork, else ~/.cache/glintwork, under first-dispatch/; each is
// written whole to a file of its own and renamed into place, and checked when read. The folder
// keeps at most kMaxFirstDispatchFiles files, those written longest ago going first.
#pragma once

#include "spirv/uniform_promotion.h"
#include "vulkan/vk_descriptors.h"
#include "vulkan/vk_pipeline.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gw::vk {

class Backend;

constexpr size_t kMaxFirstDispatchFiles = 256;

// Uniform blocks per t slot (0: read as a storage buffer).
using UniformBlockCounts = std::array<uint32_t, spirv::kMaxPromotedSlots>;

// The folder records go in; empty when turned off or when no home is known.
std::filesystem::path FirstDispatchFolder();

// The identity of a device for the records: its name, ids and driver version, and the
// version of its shader binaries.
std::string DeviceIdentity(const Backend& backend);

// The record's name for a module, entry point and device: a hash of all of them.
std::string FirstDispatchKey(const std::vector<uint32_t>& spirv, const std::string& entryPoint,
                             const std::string& deviceIdentity);

// What a program's first dispatch took.
struct FirstDispatchRecord {
    UniformBlockCounts blocks{};
    std::string entryPoint;
    uint32_t requiredSubgroupSize = 0;
    std::vector<LayoutBinding> bindings;
    std::vector<uint32_t> words;  // the module as the pipeline was built from it
    std::vector<uint8_t> binary;  // the driver's shader-object binary of it; may be empty
    bool operator==(const FirstDispatchRecord&) const = default;
};

// The record under `key`; none when there is none or it does not read back whole.
std::optional<FirstDispatchRecord> RecallFirstDispatch(const std::filesystem::path& folder,
                                                       const std::string& key);

// Records `record` under `key`; false (and nothing written) when the folder cannot be written.
bool RememberFirstDispatch(const std::filesystem::path& folder, const std::string& key,
                           const FirstDispatchRecord& record);

// The programs of the start named `launchKey`, first dispatched first; empty when none.
std::vector<std::string> RecallLaunch(const std::filesystem::path& folder,
                                      const std::string& launchKey);
bool RememberLaunch(const std::filesystem::path& folder, const std::string& launchKey,
                    const std::vector<std::string>& programKeys);

// This start's name: the executable, its arguments and the device.
std::string LaunchKey(const std::string& deviceIdentity);

// A device's builds of the pipelines its start's first dispatches took last time.
class FirstDispatchBuilds {
  public:
    static constexpr size_t kMaxPrograms = 4;

    FirstDispatchBuilds() = default;
    ~FirstDispatchBuilds();  // waits for builds still running; their pipelines were never used
    FirstDispatchBuilds(const FirstDispatchBuilds&) = delete;
    FirstDispatchBuilds& operator=(const FirstDispatchBuilds&) = delete;

    // Reads the records and starts the builds.
    void Start(Backend& backend);

    const std::filesystem::path& folder() const { return folder_; }
    const std::string& deviceIdentity() const { return deviceIdentity_; }
    // The builds started (for tests), and those still waiting to be taken.
    size_t started() const { return started_; }
    size_t waiting() const { return builds_.size(); }

    // The pipeline built for program `key`, when it was built from exactly what `candidate`
    // holds (words, layout, entry point, subgroup size); null otherwise.
    std::unique_ptr<DeferredComputePipeline> Take(const std::string& key,
                                                  const DeferredComputePipeline& candidate);

    // After program `key`'s first dispatch on this device: its record (unless `unchanged`),
    // and this start's list of programs.
    void Dispatched(const std::string& key, const FirstDispatchRecord& record, bool unchanged);

  private:
    struct Build {
        std::string key;
        std::unique_ptr<DeferredComputePipeline> pipeline;
    };
    std::filesystem::path folder_;
    std::string deviceIdentity_, launchKey_;
    std::vector<std::string> recalled_, dispatched_;
    std::vector<Build> builds_;
    size_t started_ = 0;
};

}  // namespace gw::vk
