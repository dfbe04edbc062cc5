// Instance and device selection: a GPU when one exists, else the CPU driver; the features the
// Direct3D layer relies on (scalar block layout for Direct3D's packing, robust buffer access
// so that out-of-range reads give 0 and writes are dropped); validation on request.
#include "vulkan/vk_backend.h"

#include "vulkan/vk_draw_commands.h"
#include "vulkan/vk_first_dispatch.h"
#include "vulkan/vk_info.h"
#include "vulkan/vk_reports.h"
#include "vulkan/vk_resources.h"

#include <SDL.h>
#include <SDL_vulkan.h>

#include <atomic>
#include <cfloat>
#include <cstdlib>
#include <cstring>

namespace gw::vk {

namespace {

// SharedInstance looks this name up among the installed layers before enabling it, because
// vkCreateInstance fails when asked for a layer that is absent.
constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

// Runs inside the Vulkan call that triggered the message, on that call's thread, so Report is
// reached from whichever thread made the call.
VKAPI_ATTR VkBool32 VKAPI_CALL
ForwardValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT, VkDebugUtilsMessageTypeFlagsEXT,
                         const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    // pMessage may be null, and Report then gets an empty text instead.
    Report(gpu::ReportKind::Validation, data->pMessage ? data->pMessage : "");
    // VK_FALSE lets the reported Vulkan call go on. VK_TRUE would make the layer abort it, so a
    // run with validation would behave differently from one without.
    return VK_FALSE;
}

// Compares whole names, so an extension whose name merely starts with the wanted one does not
// match. Used for instance and device lists alike.
bool HasExtension(const std::vector<VkExtensionProperties>& list, const char* name) {
    for (const auto& e : list)
        if (std::strcmp(e.extensionName, name) == 0) return true;
    return false;
}

// Vulkan's two-call pattern: the first call with a null array gives the count, the second fills a
// vector of that size. With no layers installed the vector is empty and the answer is false.
bool HasLayer(const char* name) {
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const auto& l : layers)
        if (std::strcmp(l.layerName, name) == 0) return true;
    return false;
}

// The extensions of the device itself, not those of the instance. EnableFeatures reads the list
// once and tests each optional extension against it.
std::vector<VkExtensionProperties> DeviceExtensions(VkPhysicalDevice device) {
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> list(count);
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, list.data());
    return list;
}

// Only the order of the scores matters. A type Vulkan calls "other" ranks below even a CPU driver,
// yet its 0 still beats PickPhysicalDevice's starting score of -1, so such a device is used when
// it is the only one that qualifies.
int DeviceTypeScore(VkPhysicalDeviceType type) {
    switch (type) {
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
            return 4;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
            return 3;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
            return 2;
        case VK_PHYSICAL_DEVICE_TYPE_CPU:
            return 1;
        default:
            return 0;
    }
}

// A queue family with compute, graphics + compute preferred; UINT32_MAX when none.
uint32_t ChooseQueueFamily(VkPhysicalDevice device) {
    uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
    // Holds the first compute family without graphics while the loop looks for one with both. With
    // families {transfer, compute, graphics + compute} index 1 is noted here but 2 is returned;
    // with {graphics, compute, compute} the result is 1.
    uint32_t computeOnly = UINT32_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        VkQueueFlags f = families[i].queueFlags;
        if ((f & VK_QUEUE_COMPUTE_BIT) && (f & VK_QUEUE_GRAPHICS_BIT)) return i;
        if ((f & VK_QUEUE_COMPUTE_BIT) && computeOnly == UINT32_MAX) computeOnly = i;
    }
    return computeOnly;
}

// "driverName, driverInfo" from the driver properties (core in Vulkan 1.2, which every chosen
// device has); the packed driver version stands in when the driver gives no info text.
std::string DescribeDriver(VkPhysicalDevice device) {
    VkPhysicalDeviceDriverProperties driver{};
    driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
    VkPhysicalDeviceProperties2 props{};
    props.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    // One query fills both records: the general properties hold the packed version, and the
    // chained one holds the name and info texts.
    props.pNext = &driver;
    vkGetPhysicalDeviceProperties2(device, &props);
    std::string text = driver.driverName;
    std::string info = driver.driverInfo;
    if (info.empty()) {
        // Unpacked by Vulkan's own version layout, major from bit 22 and minor from bit 12:
        // 4202499 is (1 << 22) + (2 << 12) + 3 and gives "driver version 1.2.3".
        const uint32_t v = props.properties.driverVersion;
        info = "driver version " + std::to_string(VK_API_VERSION_MAJOR(v)) + "." +
               std::to_string(VK_API_VERSION_MINOR(v)) + "." +
               std::to_string(VK_API_VERSION_PATCH(v));
    }
    // Without a driver name the info stands alone, so the text never starts with a comma.
    return text.empty() ? info : text + ", " + info;
}

// What EnableFeatures needs to know of a device's subgroups. The sizes stay 0 and computeStage
// false when the device lacks the size-control extension, while the driver id is filled in either
// way.
struct SubgroupSizes {
    uint32_t min = 0, max = 0;
    bool computeStage = false;  // compute pipelines can require a size
    VkDriverId driver{};
};

SubgroupSizes SubgroupSizesOf(VkPhysicalDevice device, bool hasSizeControl) {
    VkPhysicalDeviceDriverProperties driver{};
    driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
    VkPhysicalDeviceSubgroupSizeControlPropertiesEXT sizeControl{};
    sizeControl.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_SIZE_CONTROL_PROPERTIES_EXT;
    // The size-control record may be chained only when the device has the extension. The driver
    // record is always chained, as it is core in the Vulkan 1.2 that a chosen device has.
    if (hasSizeControl) driver.pNext = &sizeControl;
    VkPhysicalDeviceProperties2 props{};
    props.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    props.pNext = &driver;
    vkGetPhysicalDeviceProperties2(device, &props);
    SubgroupSizes sizes;
    sizes.driver = driver.driverID;
    if (hasSizeControl) {
        sizes.min = sizeControl.minSubgroupSize;
        sizes.max = sizeControl.maxSubgroupSize;
        // The extension lists the stages that can require a size, and compute need not be among
        // them, so its presence alone does not settle this.
        sizes.computeStage =
            (sizeControl.requiredSubgroupSizeStages & VK_SHADER_STAGE_COMPUTE_BIT) != 0;
    }
    return sizes;
}

// What `device` lacks of what we need, empty when it has everything.
std::string MissingRequirements(VkPhysicalDevice device) {
    // Goes through all the requirements rather than stopping at the first, so that the error text
    // PickPhysicalDevice builds names everything a device lacks.
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(device, &props);
    std::string missing;
    // Puts a comma before every entry but the first, as in "scalarBlockLayout, a compute queue".
    auto add = [&](const char* what) {
        missing += missing.empty() ? what : std::string(", ") + what;
    };
    if (props.apiVersion < VK_API_VERSION_1_2) add("Vulkan 1.2");
    VkPhysicalDeviceVulkan12Features v12{};
    v12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
    VkPhysicalDeviceFeatures2 features{};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    // A device below 1.2 does not know this record, so it is left out of the chain and v12 stays
    // zeroed. Such a device is therefore listed as lacking "Vulkan 1.2, scalarBlockLayout", both
    // from the one cause.
    if (props.apiVersion >= VK_API_VERSION_1_2) features.pNext = &v12;
    vkGetPhysicalDeviceFeatures2(device, &features);
    if (!v12.scalarBlockLayout) add("scalarBlockLayout");
    if (!features.features.robustBufferAccess) add("robustBufferAccess");
    if (ChooseQueueFamily(device) == UINT32_MAX) add("a compute queue");
    const VkPhysicalDeviceLimits& l = props.limits;
    // Direct3D 11 allows a Dispatch of up to 65535 groups in each dimension, more than Vulkan
    // guarantees in general.
    if (l.maxComputeWorkGroupCount[0] < 65535 || l.maxComputeWorkGroupCount[1] < 65535)
        add("65535 compute groups per dimension");
    // The largest thread group of compute shader model 5.0 has 1024 threads.
    if (l.maxComputeWorkGroupInvocations < 1024) add("1024 invocations per group");
    if (l.maxPerStageDescriptorStorageBuffers < 8) add("8 storage buffers per stage");
    // A Direct3D 11 constant buffer binding reaches 4096 constants of 16 bytes, which is 65536
    // bytes. Vulkan itself guarantees only 16384.
    if (l.maxUniformBufferRange < 65536) add("64 KB uniform buffers");
    return missing;
}

}  // namespace

// Gathers the options from the arguments, the environment and SDL. A variable counts only when it
// is exactly the text compared with: GLINTWORK_VALIDATION=true turns nothing on, and
// GLINTWORK_PACK_GROUPS=false turns nothing off.
BackendOptions DefaultBackendOptions(bool hasDisplay, bool validation) {
    BackendOptions options;
    const char* validationVariable = std::getenv("GLINTWORK_VALIDATION");
    // Either source can turn validation on, and neither can overrule the other. This is settled
    // before shaderObjects, which depends on it.
    options.validation =
        validation || (validationVariable && std::strcmp(validationVariable, "1") == 0);
    const char* separate = std::getenv("GLINTWORK_SEPARATE_MEMORY");
    options.separateMemory = separate && std::strcmp(separate, "1") == 0;
    const char* keepBarriers = std::getenv("GLINTWORK_KEEP_BARRIERS");
    // On unless the variable is "1", since the variable asks for the opposite of the option.
    options.relaxBarriers = !(keepBarriers && std::strcmp(keepBarriers, "1") == 0);
    const char* packGroups = std::getenv("GLINTWORK_PACK_GROUPS");
    // On by default: unset, or anything but "0", leaves packing enabled. It takes effect only on
    // the driver that EnableFeatures recognises.
    options.packGroups = !(packGroups && std::strcmp(packGroups, "0") == 0);
    const char* shaderObjects = std::getenv("GLINTWORK_SHADER_OBJECTS");
    // Asking for validation turns shader objects off whatever the variable says, and they stay off
    // even if SharedInstance then finds no validation layer.
    options.shaderObjects =
        !options.validation && !(shaderObjects && std::strcmp(shaderObjects, "0") == 0);
    // Surfaces exist only on a real display; the offscreen and dummy drivers have none.
    if (hasDisplay && SDL_Vulkan_LoadLibrary(nullptr) == 0) {
        // The count is fetched first and the names second. If either call fails surfaceExtensions
        // stays empty, which SharedInstance takes as a request for an offscreen instance.
        unsigned count = 0;
        if (SDL_Vulkan_GetInstanceExtensions(nullptr, &count, nullptr)) {
            std::vector<const char*> names(count);
            // The names are copied into strings, so the options do not depend on memory that SDL
            // owns.
            if (SDL_Vulkan_GetInstanceExtensions(nullptr, &count, names.data()))
                for (const char* n : names) options.surfaceExtensions.emplace_back(n);
        }
    }
    return options;
}

// One instance per distinct set of options, made on first use and kept for the life of the
// process: creating and destroying instances would load and unload the driver each time
// (slow, and the driver's own allocations then look leaked), and devices come and go.
static VkInstance SharedInstance(const BackendOptions& options, bool* surfacesEnabled,
                                 std::string* error) {
    // The first two fields are the key, as the caller asked for them; surfaces is what was really
    // obtained. Keeping the requested validation means that a missing layer is reported once, when
    // the entry is made, and not on every later call with the same options.
    struct Entry {
        std::vector<std::string> surfaceExtensions;
        bool validation;
        bool surfaces;
        VkInstance instance;
    };
    // Deliberately never destroyed: the driver stays loaded until the process ends.
    static auto* entries = new std::vector<Entry>();
    // The extension lists are compared in order, so the same names in another order count as a
    // different set. Options that do not affect the instance, such as separateMemory, are not part
    // of the key.
    for (const Entry& e : *entries) {
        if (e.surfaceExtensions == options.surfaceExtensions &&
            e.validation == options.validation) {
            *surfacesEnabled = e.surfaces;
            return e.instance;
        }
    }

    // ---- Instance ----
    uint32_t extCount = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &extCount, nullptr);
    std::vector<VkExtensionProperties> available(extCount);
    vkEnumerateInstanceExtensionProperties(nullptr, &extCount, available.data());

    std::vector<const char*> extensions;
    // All or nothing: one missing surface extension drops them all, because a surface needs the
    // whole set. The instance is still created, and *surfacesEnabled tells the caller that it is
    // for offscreen use.
    bool surfaces = !options.surfaceExtensions.empty();
    for (const std::string& e : options.surfaceExtensions) {
        if (!HasExtension(available, e.c_str())) {
            surfaces = false;  // the display cannot be used with Vulkan: go offscreen
            break;
        }
    }
    if (surfaces)
        for (const std::string& e : options.surfaceExtensions) extensions.push_back(e.c_str());

    std::vector<const char*> layers;
    // Both the layer and the debug-utils extension are needed, since without the messenger nothing
    // would carry the layer's messages to Report. If either is missing the instance is made
    // without validation and a notice is given, so the request never makes creation fail.
    bool validation = options.validation && HasLayer(kValidationLayer) &&
                      HasExtension(available, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    if (options.validation && !validation)
        Report(gpu::ReportKind::Notice,
               "GLINTWORK_VALIDATION=1 but the validation layer is missing");
    if (validation) {
        layers.push_back(kValidationLayer);
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    }

    VkApplicationInfo app{};

    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "Glintwork";
    app.pEngineName = "Glintwork Direct3D 11 stand-in";
    // This also caps the core version the device may be used with: on a 1.3 driver dynamic
    // rendering still has to come from its extension, as EnableFeatures arranges.
    app.apiVersion = VK_API_VERSION_1_2;
    VkInstanceCreateInfo instanceInfo{};
    instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instanceInfo.pApplicationInfo = &app;
    instanceInfo.enabledLayerCount = static_cast<uint32_t>(layers.size());
    // The layer and extension arrays hold pointers into options and string constants, all of which
    // outlive the vkCreateInstance call.
    instanceInfo.ppEnabledLayerNames = layers.data();
    instanceInfo.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    instanceInfo.ppEnabledExtensionNames = extensions.data();
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo{};
    messengerInfo.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    // Only warnings and errors are asked for; info and verbose messages do not reach the callback.
    messengerInfo.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                                    VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messengerInfo.pfnUserCallback = ForwardValidationMessage;
    if (validation) instanceInfo.pNext = &messengerInfo;  // also covers instance creation

    VkInstance instance = VK_NULL_HANDLE;
    // A failure returns before anything is put in the list, so a later call with the same options
    // tries again.
    if (VkResult r = vkCreateInstance(&instanceInfo, nullptr, &instance); r != VK_SUCCESS) {
        *error = r == VK_ERROR_INCOMPATIBLE_DRIVER
                     ? std::string("no Vulkan 1.2 driver is installed")
                     : "cannot create a Vulkan 1.2 instance: " + VkError("vkCreateInstance", r);
        return VK_NULL_HANDLE;
    }
    if (validation) {
        // The loader does not export extension functions, so this one is looked up by name for the
        // new instance. The messenger's handle is not kept, because the messenger is meant to live
        // as long as the instance, which is never destroyed.
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
        VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
        if (create) create(instance, &messengerInfo, nullptr, &messenger);
    }
    // Stored only once the instance exists. The surfaces flag is kept with it, so that later
    // callers learn the same outcome without enumerating again.
    entries->push_back({options.surfaceExtensions, options.validation, surfaces, instance});
    *surfacesEnabled = surfaces;
    return instance;
}

// When Init fails part way, the unique_ptr destroys the half-built backend through ~Backend, which
// releases whatever had been made by then. The reason is left in *error.
std::unique_ptr<Backend> Backend::Create(const BackendOptions& options, std::string* error) {
    std::unique_ptr<Backend> backend(new Backend());
    if (!backend->Init(options, error)) return nullptr;
    return backend;
}

// Order matters here. The submission shuts down while the pool and the abort flag still exist,
// because callbacks registered with it point at both. Everything made from the device goes before
// device_, which is reset last. The instance is left alone, as other backends may share it.
Backend::~Backend() {
    firstDispatches_.reset();  // waits for its builds; none of them was ever used
    submission_.Shutdown();
    drawCaches_.reset();
    defaultSampler_.reset();
    pool_.Clear();
    zeroBuffer_ = {};
    discardBuffer_ = {};
    abortFlag_ = {};
    layouts_.Clear();
    device_ = UniqueDevice();
}

// The features and extensions a device is made with, chained as vkCreateDevice reads them.
// Not to be copied once linked: the records point at each other.
struct Backend::FeatureChain {
    // Only records that are linked get an sType; the rest stay zeroed and out of the chain. With
    // everything present the order is features, dynamicRendering, shaderObject, sizeControl, v12,
    // robust2. shaderObject.shaderObject also tells CreateDevice whether the extension was
    // enabled.
    VkPhysicalDeviceFeatures2 features{};
    VkPhysicalDeviceVulkan12Features v12{};
    VkPhysicalDeviceRobustness2FeaturesEXT robust2{};
    VkPhysicalDeviceSubgroupSizeControlFeaturesEXT sizeControl{};
    VkPhysicalDeviceShaderObjectFeaturesEXT shaderObject{};
    VkPhysicalDeviceDynamicRenderingFeatures dynamicRendering{};
    std::vector<const char*> extensions;
};

// Each step needs the one before: the device is picked from the instance, the features are read
// from the picked device, and the zero buffers need both the memory set up by CreateDevice and the
// capabilities found by EnableFeatures.
bool Backend::Init(const BackendOptions& options, std::string* error) {
    bool surfaces = false;
    instance_ = SharedInstance(options, &surfaces, error);
    if (!instance_) return false;
    surfaceEnabled_ = surfaces;
    if (!PickPhysicalDevice(error)) return false;
    // Lives on this stack frame and is passed by pointer and reference only, so the links between
    // its records stay valid until vkCreateDevice has read them.
    FeatureChain chain;
    EnableFeatures(options, &chain);
    if (!CreateDevice(chain, options, error) || !CreateZeroBuffers(error)) return false;
    firstDispatches_ = std::make_unique<FirstDispatchBuilds>();
    // Started last because it is handed the whole backend, which by now has its device, queue and
    // buffers.
    firstDispatches_->Start(*this);
    return true;
}

// The best type of device that has everything.
bool Backend::PickPhysicalDevice(std::string* error) {
    uint32_t deviceCount = 0;
    vkEnumeratePhysicalDevices(instance_, &deviceCount, nullptr);
    std::vector<VkPhysicalDevice> devices(deviceCount);
    vkEnumeratePhysicalDevices(instance_, &deviceCount, devices.data());
    if (devices.empty()) {
        *error = "no Vulkan device found";
        return false;
    }
    std::string rejected;
    int bestScore = -1;
    for (VkPhysicalDevice d : devices) {
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(d, &props);
        std::string missing = MissingRequirements(d);
        if (!missing.empty()) {
            // Builds one clause per rejected device, as in "A lacks Vulkan 1.2, scalarBlockLayout;
            // B lacks a compute queue". It is shown only when no device qualifies.
            rejected += (rejected.empty() ? "" : "; ") + std::string(props.deviceName) + " lacks " +
                        missing;
            continue;
        }
        // Strictly greater, so among devices of the same type the first one the driver lists wins.
        if (DeviceTypeScore(props.deviceType) > bestScore) {
            bestScore = DeviceTypeScore(props.deviceType);
            physicalDevice_ = d;
            properties_ = props;
        }
    }
    if (!physicalDevice_) {
        *error = "no Vulkan device has what Direct3D 11 needs: " + rejected;
        return false;
    }
    driverDescription_ = DescribeDriver(physicalDevice_);
    // Cannot be UINT32_MAX here, since MissingRequirements turned down the devices without a
    // compute family.
    queueFamily_ = ChooseQueueFamily(physicalDevice_);
    return true;
}

// What the device is made with: scalar block layout and robust buffer access always; robust
// buffer access 2 with null descriptors, full subgroups of a required size, swapchains and
// the optional drawing features where the device has them. Records them in caps_.
void Backend::EnableFeatures(const BackendOptions& options, FeatureChain* chain) {
    // Works in two phases: first a chain of "available" records is queried, then a second chain is
    // filled with what will be enabled. They are kept apart because asking vkCreateDevice for a
    // feature the device lacks makes it fail.
    std::vector<VkExtensionProperties> deviceExts = DeviceExtensions(physicalDevice_);
    VkPhysicalDeviceRobustness2FeaturesEXT robust2Available =
        Info<VkPhysicalDeviceRobustness2FeaturesEXT>(
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT);
    VkPhysicalDeviceFeatures2 availableFeatures =
        Info<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    const bool hasRobust2 = HasExtension(deviceExts, VK_EXT_ROBUSTNESS_2_EXTENSION_NAME);
    // A record joins the query only if its extension is present. One that is left out stays
    // zeroed, so the tests of its fields further down come out false.
    if (hasRobust2) availableFeatures.pNext = &robust2Available;
    VkPhysicalDeviceSubgroupSizeControlFeaturesEXT sizeControlAvailable =
        Info<VkPhysicalDeviceSubgroupSizeControlFeaturesEXT>(
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_SIZE_CONTROL_FEATURES_EXT);
    const bool hasSizeControl =
        HasExtension(deviceExts, VK_EXT_SUBGROUP_SIZE_CONTROL_EXTENSION_NAME);
    if (hasSizeControl) {
        // Each new record is put in front of the chain: it first takes over the current head, then
        // becomes the head. In the other order the records already linked would be lost.
        sizeControlAvailable.pNext = availableFeatures.pNext;
        availableFeatures.pNext = &sizeControlAvailable;
    }
    // Shader objects depend on dynamic rendering, an extension below Vulkan 1.3.
    VkPhysicalDeviceShaderObjectFeaturesEXT shaderObjectAvailable{};
    shaderObjectAvailable.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_OBJECT_FEATURES_EXT;
    VkPhysicalDeviceDynamicRenderingFeatures dynamicRenderingAvailable{};
    dynamicRenderingAvailable.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES;
    const bool hasShaderObject = options.shaderObjects &&
                                 HasExtension(deviceExts, VK_EXT_SHADER_OBJECT_EXTENSION_NAME) &&
                                 HasExtension(deviceExts, VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME);
    if (hasShaderObject) {
        dynamicRenderingAvailable.pNext = availableFeatures.pNext;
        shaderObjectAvailable.pNext = &dynamicRenderingAvailable;
        availableFeatures.pNext = &shaderObjectAvailable;
    }
    vkGetPhysicalDeviceFeatures2(physicalDevice_, &availableFeatures);
    // An extension can be listed while its feature is off, so the feature bits are checked as
    // well. Both are needed, because shader objects draw inside dynamic rendering.
    if (hasShaderObject && shaderObjectAvailable.shaderObject &&
        dynamicRenderingAvailable.dynamicRendering) {
        chain->extensions.push_back(VK_EXT_SHADER_OBJECT_EXTENSION_NAME);
        chain->extensions.push_back(VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME);
        chain->shaderObject.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_OBJECT_FEATURES_EXT;
        chain->shaderObject.shaderObject = VK_TRUE;
        chain->dynamicRendering.sType =
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES;
        chain->dynamicRendering.dynamicRendering = VK_TRUE;
        // Links just these two records to each other. They join the main chain further down, since
        // the assignment of features.pNext to v12 below would cut off anything attached earlier.
        chain->dynamicRendering.pNext = &chain->shaderObject;
    }

    VkPhysicalDeviceFeatures2& features = chain->features;
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    chain->v12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
    chain->v12.scalarBlockLayout = VK_TRUE;
    features.pNext = &chain->v12;
    // Needs no test, as MissingRequirements already rejected devices without it. It must also be
    // on for robustBufferAccess2 to be enabled.
    features.features.robustBufferAccess = VK_TRUE;
    // Optional features the drawing side uses when present.
    features.features.depthClamp = availableFeatures.features.depthClamp;
    // caps_ repeats what was enabled, so the rest of the backend can ask without querying the
    // device again.
    caps_.depthClamp = availableFeatures.features.depthClamp == VK_TRUE;
    features.features.fillModeNonSolid = availableFeatures.features.fillModeNonSolid;
    features.features.samplerAnisotropy = availableFeatures.features.samplerAnisotropy;
    // Optional features of the compute views (spirv/image_formats.h) and of double precision.
    features.features.shaderFloat64 = availableFeatures.features.shaderFloat64;
    features.features.shaderStorageImageReadWithoutFormat =
        availableFeatures.features.shaderStorageImageReadWithoutFormat;
    features.features.shaderStorageImageWriteWithoutFormat =
        availableFeatures.features.shaderStorageImageWriteWithoutFormat;
    caps_.shaderFloat64 = features.features.shaderFloat64;
    features.features.shaderImageGatherExtended =
        availableFeatures.features.shaderImageGatherExtended;
    caps_.imageGatherExtended = features.features.shaderImageGatherExtended;
    // True only when both reads and writes without a declared format work; having one of the two
    // is not enough.
    caps_.storageWithoutFormat = features.features.shaderStorageImageReadWithoutFormat &&
                                 features.features.shaderStorageImageWriteWithoutFormat;
    // The null descriptor is taken up only together with robustBufferAccess2. On a device without
    // the latter, caps_.nullDescriptor is not set here and CreateZeroBuffers makes a discard
    // buffer instead.
    if (hasRobust2 && robust2Available.robustBufferAccess2) {
        chain->extensions.push_back(VK_EXT_ROBUSTNESS_2_EXTENSION_NAME);
        chain->robust2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT;
        chain->robust2.robustBufferAccess2 = VK_TRUE;
        chain->robust2.nullDescriptor = robust2Available.nullDescriptor;
        chain->robust2.robustImageAccess2 = robust2Available.robustImageAccess2;  // RWTexture2D
        chain->v12.pNext = &chain->robust2;
        caps_.nullDescriptor = robust2Available.nullDescriptor;
    }
    // Full subgroups of a required size make a group of that many invocations one subgroup.
    const SubgroupSizes sizes = SubgroupSizesOf(physicalDevice_, hasSizeControl);
    // Three conditions: compute stages accept a required size, the size can be controlled, and
    // full subgroups can be demanded. Without the extension computeStage is false, so the rest is
    // not looked at.
    if (sizes.computeStage && sizeControlAvailable.subgroupSizeControl &&
        sizeControlAvailable.computeFullSubgroups) {
        chain->extensions.push_back(VK_EXT_SUBGROUP_SIZE_CONTROL_EXTENSION_NAME);
        VkPhysicalDeviceSubgroupSizeControlFeaturesEXT& sizeControl = chain->sizeControl;
        sizeControl.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_SIZE_CONTROL_FEATURES_EXT;
        sizeControl.subgroupSizeControl = VK_TRUE;
        sizeControl.computeFullSubgroups = VK_TRUE;
        // Put in front of v12, which keeps its own link to robust2.
        sizeControl.pNext = features.pNext;
        features.pNext = &sizeControl;
        caps_.minSubgroupSize = sizes.min;
        caps_.maxSubgroupSize = sizes.max;
    }
    // Recognised by driver id rather than by device name. Packing of small groups, below, is
    // limited to this driver.
    caps_.lockstepSubgroups = sizes.driver == VK_DRIVER_ID_MESA_LLVMPIPE;
    caps_.relaxBarriers = options.relaxBarriers;
    // lavapipe spends about 13 ns on each workgroup; 64 invocations are eight of its vectors.
    if (options.packGroups && caps_.lockstepSubgroups) caps_.packedInvocations = 64;
    caps_.maxWorkgroupWidth = properties_.limits.maxComputeWorkGroupSize[0];
    caps_.maxWorkgroupInvocations = properties_.limits.maxComputeWorkGroupInvocations;
    caps_.maxSharedBytes = properties_.limits.maxComputeSharedMemorySize;
    // Joins the pair linked earlier: the tail, shaderObject, takes the current chain and the head,
    // dynamicRendering, becomes its start.
    if (chain->shaderObject.shaderObject) {
        chain->shaderObject.pNext = features.pNext;
        features.pNext = &chain->dynamicRendering;
    }
    // Presenting needs both halves: the surface extensions on the instance and the swapchain
    // extension on the device. With only one of them the backend stays offscreen.
    if (surfaceEnabled_ && HasExtension(deviceExts, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
        chain->extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
        caps_.swapchain = true;
    }
}

// The logical device and its queue, memory, layout cache and submission.
bool Backend::CreateDevice(const FeatureChain& chain, const BackendOptions& options,
                           std::string* error) {
    float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo =
        Info<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    queueInfo.queueFamilyIndex = queueFamily_;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    VkDeviceCreateInfo deviceInfo = Info<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    // The features are passed through pNext as VkPhysicalDeviceFeatures2, so pEnabledFeatures must
    // stay null; Vulkan forbids giving both.
    deviceInfo.pNext = &chain.features;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    deviceInfo.enabledExtensionCount = static_cast<uint32_t>(chain.extensions.size());
    deviceInfo.ppEnabledExtensionNames = chain.extensions.data();
    VkDevice device = VK_NULL_HANDLE;
    if (VkResult r = vkCreateDevice(physicalDevice_, &deviceInfo, nullptr, &device);
        r != VK_SUCCESS) {
        *error = std::string("cannot create a Vulkan device on ") + properties_.deviceName + ": " +
                 VkError("vkCreateDevice", r);
        return false;
    }
    // Ownership is taken at once, so if a later step fails the destructor still destroys the
    // device.
    device_ = UniqueDevice(device);
    vkGetDeviceQueue(device, queueFamily_, 0, &queue_);
    // Tests the enabled feature rather than the option, because the device may lack the extension
    // even when the option is on.
    if (chain.shaderObject.shaderObject) UseShaderObjects();

    memory_.Init(physicalDevice_, device, options.separateMemory);
    for (uint32_t i = 0; i < memory_.properties().memoryTypeCount; ++i) {
        // One memory type that is both local to the device and visible to the CPU is enough. The
        // separateMemory option forces the answer to false, so the path with copies can be
        // exercised on such a device too.
        VkMemoryPropertyFlags f = memory_.properties().memoryTypes[i].propertyFlags;
        if ((f & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) && (f & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT))
            caps_.unifiedMemory = !options.separateMemory;
    }
    layouts_.Init(device);
    return submission_.Init(device, queue_, queueFamily_, error);
}

// The extension's calls, and the version of the driver's binaries that first-dispatch records
// keep (part of the device's identity there).
void Backend::UseShaderObjects() {
    // Failing to load the calls is not an error: the table is emptied, the identity text stays
    // unset and device creation goes on.
    if (!LoadShaderObjectCalls(device_.get(), &shaderObjectCalls_)) {
        shaderObjectCalls_ = {};
        return;
    }
    VkPhysicalDeviceShaderObjectPropertiesEXT objects{};
    objects.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_OBJECT_PROPERTIES_EXT;
    VkPhysicalDeviceProperties2 properties =
        Info<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
    properties.pNext = &objects;
    vkGetPhysicalDeviceProperties2(physicalDevice_, &properties);
    static const char kDigits[] = "0123456789abcdef";
    shaderBinaryIdentity_ = "/shader binaries ";
    for (uint8_t byte : objects.shaderBinaryUUID) {
        // Two hex digits per byte, high half first: 0xA7 becomes "a7". The 16 bytes give 32
        // digits, followed by the version number.
        shaderBinaryIdentity_ += kDigits[byte >> 4];
        shaderBinaryIdentity_ += kDigits[byte & 15];
    }
    shaderBinaryIdentity_ += " " + std::to_string(objects.shaderBinaryVersion);
}

// The zero buffer unbound slots read, host-visible so that it is cleared without a command,
// and where the device has no null descriptors the buffer unbound UAV slots write to.
bool Backend::CreateZeroBuffers(std::string* error) {
    // Every usage is allowed because an unbound slot may be of any kind, and one buffer has to
    // serve them all.
    const VkBufferUsageFlags anyUse =
        VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
        VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
        VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (!memory_.CreateBuffer(kZeroBufferSize, anyUse, MemoryUse::CpuToGpu, &zeroBuffer_, error))
        return false;
    std::memset(zeroBuffer_.mapped, 0, kZeroBufferSize);
    // A small word that shaders can read and the CPU can write while they run. It starts at 0, and
    // only the removal callback below sets it.
    if (!memory_.CreateBuffer(kAbortFlagSize, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                              MemoryUse::CpuToGpu, &abortFlag_, error))
        return false;
    std::memset(abortFlag_.mapped, 0, kAbortFlagSize);
    // The callback holds the raw mapped pointer, so abortFlag_ must outlive the submission's use
    // of it. ~Backend shuts the submission down first for that reason.
    submission_.SetOnRemoved([flag = static_cast<uint32_t*>(abortFlag_.mapped)] {
        // Coherent memory: running invocations see the store at their next look.
        std::atomic_ref<uint32_t>(*flag).store(1, std::memory_order_seq_cst);
    });
    // With null descriptors this is true at once and discardBuffer_ stays empty, so users of it
    // have to check the capability first.
    return caps_.nullDescriptor || memory_.CreateBuffer(kZeroBufferSize, anyUse, MemoryUse::GpuOnly,
                                                        &discardBuffer_, error);
}

// Made on first use and kept by the backend, which goes on owning what it returns. If creation
// fails the result is null, *error has the reason, and the next call tries again.
const gpu::Sampler* Backend::DefaultSampler(std::string* error) {
    if (!defaultSampler_) {
        // The values Direct3D 11 gives a sampler slot with no state set: linear filtering, clamped
        // coordinates, a white border and no limit on the mip levels. Fields not named here, such
        // as the LOD bias, are 0.
        D3D11_SAMPLER_DESC desc{};
        desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
        desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        desc.MaxAnisotropy = 1;
        desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
        for (float& c : desc.BorderColor) c = 1.0f;
        desc.MinLOD = -FLT_MAX;
        desc.MaxLOD = FLT_MAX;
        defaultSampler_ = CreateSampler(*this, desc, error);
    }
    return defaultSampler_.get();
}

// Built on the first call, so a backend that only computes does not pay for it. The caches refer
// to this backend, and ~Backend drops them before the device.
DrawCaches& Backend::EnsureDrawCaches() {
    if (!drawCaches_) drawCaches_ = std::make_unique<DrawCaches>(*this);
    return *drawCaches_;
}

bool Backend::AcquireBuffer(VkDeviceSize size, VkBufferUsageFlags usage, MemoryUse use,
                            BufferAllocation* out, std::string* error) {
    // Comes before the pool is asked, so that buffers waiting in RecycleBuffer's callbacks can
    // return to it once their work is done, which may spare a new allocation.
    submission_.Poll();
    if (BufferAllocation a = pool_.Take(size, usage, use)) {
        *out = std::move(a);
        return true;
    }
    // Reached when the pool has nothing suitable. Neither path writes to the buffer here, so
    // callers must not count on its contents.
    return memory_.CreateBuffer(size, usage, use, out, error);
}

// Takes over the allocation; lastUse is the submission that used it last, or 0 if none did. An
// empty allocation is ignored.
void Backend::RecycleBuffer(BufferAllocation allocation, uint64_t lastUse) {
    if (!allocation) return;
    if (lastUse == 0 || submission_.IsComplete(lastUse)) {  // the GPU never used it or is done
        pool_.Give(std::move(allocation));
        return;
    }
    // The buffer cannot be reused while the GPU may still touch it, so it waits for that
    // submission. The shared holder owns it meanwhile and keeps the lambda copyable. The callback
    // uses pool_ through this, which is why the pool is cleared only after the submission has shut
    // down.
    auto holder = std::make_shared<BufferAllocation>(std::move(allocation));
    submission_.OnComplete([this, holder] { pool_.Give(std::move(*holder)); }, lastUse);
}

}  // namespace gw::vk
