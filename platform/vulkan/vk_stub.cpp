// Placeholder until the Vulkan back end lands.
