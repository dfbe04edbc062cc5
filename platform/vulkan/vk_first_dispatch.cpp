// The records of first dispatches and of the starts that made them (binary, with a checksum;
// the launch list as text), and a device's builds from them.
#include "vulkan/vk_first_dispatch.h"

#include "vulkan/vk_backend.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

namespace gw::vk {
namespace {

namespace fs = std::filesystem;

// Recall compares these bytes exactly, so changing the text makes it pass over every record
// written before. Change it together with the order or size of the stored fields.
constexpr char kRecordMagic[] = "glintwork first dispatch 3\n";
constexpr char kLaunchHeader[] = "glintwork launch 1";
// Bounds a damaged record cannot pass: a module of up to 16 M words, a driver's binary of up
// to 256 MB, 4096 bindings.
constexpr uint32_t kMaxWords = 1u << 24;
constexpr uint32_t kMaxBinaryBytes = 1u << 28;
constexpr uint32_t kMaxBindings = 4096;
constexpr uint32_t kMaxEntryPoint = 1024;

constexpr uint64_t kHashStart = 0xcbf29ce484222325ull;

// 64-bit FNV-1a.
uint64_t Hash(const void* data, size_t bytes, uint64_t h = kHashStart) {
    // Passing an earlier result as h continues that hash, so several calls in a row give the same
    // value as one call over the joined bytes.
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string Hex(uint64_t h) {
    // Sixteen digits and the terminator. The zero padding keeps every name at 16 characters, the
    // length RecallLaunch insists on.
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(h));
    return name;
}

bool ReadWhole(const fs::path& path, std::string* out) {
    // Reads to the end of the stream and never asks for a size, so it also works on /proc files,
    // which report a size of zero. An empty file is a success with an empty string.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Removes the files written longest ago while there are more than kMaxFirstDispatchFiles.
void TrimFolder(const fs::path& folder) {
    std::error_code failed;
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, failed)) {
        if (!entry.is_regular_file(failed)) continue;
        const fs::file_time_type written = entry.last_write_time(failed);
        // A file that vanished between the listing and the time query is left out and not counted.
        if (!failed) files.emplace_back(written, entry.path());
    }
    // This return also keeps the unsigned subtraction below from wrapping round.
    if (files.size() <= kMaxFirstDispatchFiles) return;
    // Pairs order by time first, so the oldest come to the front; with three files over the limit,
    // entries 0, 1 and 2 are removed.
    std::sort(files.begin(), files.end());
    for (size_t i = 0; i < files.size() - kMaxFirstDispatchFiles; ++i)
        fs::remove(files[i].second, failed);  // another program may have removed it first
}

// Writes `bytes` to a file of its own in `folder` and renames it to `name`; a new name may
// make the folder give up its oldest files.
bool WriteWhole(const fs::path& folder, const std::string& name, const std::string& bytes) {
    // An empty folder means that records are switched off or have no place to go.
    if (folder.empty()) return false;
    std::error_code failed;
    fs::create_directories(folder, failed);
    if (failed) return false;
    // A name no other writer uses, in this process or another.
    static std::atomic<uint32_t> writes{0};
    // The temporary file lies in the same folder, so the rename stays within one file system and a
    // reader finds either the old content or the new, not a half-written file.
    const fs::path temporary = folder / (name + ".tmp" + std::to_string(getpid()) + "-" +
                                         std::to_string(writes.fetch_add(1)));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // Flushing before the rename brings out a full disk while the old file is still in place.
        // A failed open or write leaves the stream failed too, so this one test covers all three.
        if (!out.flush()) {
            out.close();
            fs::remove(temporary, failed);
            return false;
        }
    }
    // Asked before the rename, since afterwards the name exists either way. Replacing a file adds
    // none, so only a new name leads to a trim.
    const bool added = !fs::exists(folder / name, failed);
    fs::rename(temporary, folder / name, failed);
    if (failed) {
        fs::remove(temporary, failed);
        return false;
    }
    if (added) TrimFolder(folder);
    return true;
}

// Four bytes in the machine's own byte order; Reader::Get copies them back the same way.
void Put(std::string* out, uint32_t value) {
    out->append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Reads what Put wrote, within the bytes left.
class Reader {
  public:
    // Keeps a reference, so the string must outlive the reader and must not be resized while it
    // reads.
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    bool Get(uint32_t* value) { return Bytes(value, sizeof *value); }
    bool Bytes(void* out, size_t n) {
        // Written as a subtraction because at_ + n could overflow, while at_ never passes the
        // size. With 10 bytes and at_ at 8, a request for 4 finds 2 left, fails and leaves at_
        // where it was.
        if (bytes_.size() - at_ < n) return false;
        // An empty vector may give a null pointer, which memcpy does not allow even for zero
        // bytes.
        if (n > 0) std::memcpy(out, bytes_.data() + at_, n);
        at_ += n;
        return true;
    }
    size_t at() const { return at_; }

  private:
    const std::string& bytes_;
    size_t at_ = 0;
};

}  // namespace

// The first variable that is set and not empty decides. The value "0" in the first one returns an
// empty path, which the functions below take as records being off.
fs::path FirstDispatchFolder() {
    fs::path root;
    if (const char* cache = std::getenv("GLINTWORK_SHADER_CACHE"); cache && *cache) {
        if (std::string(cache) == "0") return {};
        root = cache;
    } else if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) {
        root = fs::path(xdg) / "glintwork";
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        root = fs::path(home) / ".cache" / "glintwork";
    } else {
        return {};
    }
    return root / "first-dispatch";
}

// Part of both the program keys and the launch key, so after a driver update the old records are
// no longer found and age out of the folder.
std::string DeviceIdentity(const Backend& backend) {
    const VkPhysicalDeviceProperties& p = backend.properties();
    return std::string(p.deviceName) + "/" + std::to_string(p.vendorID) + ":" +
           std::to_string(p.deviceID) + "/" + std::to_string(p.driverVersion) + "/" +
           backend.driverDescription() + backend.shaderBinaryIdentity();
}

std::string FirstDispatchKey(const std::vector<uint32_t>& spirv, const std::string& entryPoint,
                             const std::string& deviceIdentity) {
    uint64_t h = Hash(spirv.data(), spirv.size() * sizeof(uint32_t));
    // The extra byte is the terminator, which marks where the entry point ends: "ab" followed by
    // "c" must not hash like "a" followed by "bc".
    h = Hash(entryPoint.data(), entryPoint.size() + 1, h);
    h = Hash(deviceIdentity.data(), deviceIdentity.size(), h);
    return Hex(h);
}

// Names one way of starting the program: its executable, its arguments and the device. If either
// /proc read fails, that part is hashed as empty and a key still results.
std::string LaunchKey(const std::string& deviceIdentity) {
    std::error_code failed;
    const std::string exe = fs::read_symlink("/proc/self/exe", failed).string();
    std::string arguments;
    ReadWhole("/proc/self/cmdline", &arguments);
    uint64_t h = Hash(exe.data(), exe.size() + 1);
    h = Hash(arguments.data(), arguments.size(), h);
    h = Hash(deviceIdentity.data(), deviceIdentity.size(), h);
    // The prefix keeps launch lists apart from the records in the same folder, whose names are
    // bare hex digits.
    return "launch-" + Hex(h);
}

std::optional<FirstDispatchRecord> RecallFirstDispatch(const fs::path& folder,
                                                       const std::string& key) {
    std::string bytes;
    // Leaves out the string's terminator, which is not written to the file. The size test below
    // also asks for 8 more bytes, so taking the checksum off the end cannot go below zero.
    const size_t magic = sizeof kRecordMagic - 1;
    if (folder.empty() || !ReadWhole(folder / key, &bytes) || bytes.size() < magic + 8 ||
        bytes.compare(0, magic, kRecordMagic) != 0)
        return std::nullopt;
    uint64_t sum = 0;
    std::memcpy(&sum, bytes.data() + bytes.size() - 8, 8);
    // Checked before any field is parsed. The sum covers everything before it, the magic included,
    // and is then cut off so that the reader sees fields only.
    if (Hash(bytes.data(), bytes.size() - 8) != sum) return std::nullopt;
    bytes.resize(bytes.size() - 8);
    Reader in(bytes);
    std::string skipped(magic, '\0');
    in.Bytes(skipped.data(), magic);
    FirstDispatchRecord r;
    uint32_t entryBytes = 0, bindings = 0, words = 0;
    // No length is stored for the blocks, so their number is part of the format.
    for (uint32_t& count : r.blocks)
        if (!in.Get(&count) || count > spirv::kMaxUniformBlocksPerBuffer) return std::nullopt;
    if (!in.Get(&r.requiredSubgroupSize) || !in.Get(&entryBytes) || entryBytes > kMaxEntryPoint)
        return std::nullopt;
    // Here and for each count below, the bound is tested before the resize, so a bad count cannot
    // ask for a huge allocation.
    r.entryPoint.resize(entryBytes);
    if (!in.Bytes(r.entryPoint.data(), entryBytes) || !in.Get(&bindings) ||
        bindings > kMaxBindings)
        return std::nullopt;
    r.bindings.resize(bindings);
    for (LayoutBinding& b : r.bindings) {
        uint32_t type = 0;
        if (!in.Get(&b.binding) || !in.Get(&type) || !in.Get(&b.stages)) return std::nullopt;
        b.type = VkDescriptorType(type);
    }
    // A record without SPIR-V words is refused, while the binary further down may be empty.
    if (!in.Get(&words) || words == 0 || words > kMaxWords) return std::nullopt;
    r.words.resize(words);
    uint32_t binaryBytes = 0;
    if (!in.Bytes(r.words.data(), size_t(words) * 4) || !in.Get(&binaryBytes) ||
        binaryBytes > kMaxBinaryBytes)
        return std::nullopt;
    r.binary.resize(binaryBytes);
    // The fields must end exactly where the data ends; bytes left over mean that the layout
    // differs from what was read.
    if (!in.Bytes(r.binary.data(), binaryBytes) || in.at() != bytes.size()) return std::nullopt;
    return r;
}

// Writes the fields in the order RecallFirstDispatch reads them; the two must change together.
bool RememberFirstDispatch(const fs::path& folder, const std::string& key,
                           const FirstDispatchRecord& r) {
    std::string bytes(kRecordMagic, sizeof kRecordMagic - 1);
    for (uint32_t count : r.blocks) Put(&bytes, count);
    Put(&bytes, r.requiredSubgroupSize);
    Put(&bytes, uint32_t(r.entryPoint.size()));
    bytes += r.entryPoint;
    Put(&bytes, uint32_t(r.bindings.size()));
    for (const LayoutBinding& b : r.bindings) {
        Put(&bytes, b.binding);
        Put(&bytes, uint32_t(b.type));
        Put(&bytes, b.stages);
    }
    Put(&bytes, uint32_t(r.words.size()));
    bytes.append(reinterpret_cast<const char*>(r.words.data()), r.words.size() * 4);
    Put(&bytes, uint32_t(r.binary.size()));
    if (!r.binary.empty())
        bytes.append(reinterpret_cast<const char*>(r.binary.data()), r.binary.size());
    const uint64_t sum = Hash(bytes.data(), bytes.size());
    bytes.append(reinterpret_cast<const char*>(&sum), sizeof sum);
    return WriteWhole(folder, key, bytes);
}

std::vector<std::string> RecallLaunch(const fs::path& folder, const std::string& launchKey) {
    std::string text;
    if (folder.empty() || !ReadWhole(folder / launchKey, &text)) return {};
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kLaunchHeader) return {};
    std::vector<std::string> keys;
    while (std::getline(in, line) && keys.size() < FirstDispatchBuilds::kMaxPrograms) {
        // Accepts only what Hex produces, so a line is always a plain file name inside the folder.
        // One bad line discards the whole list, as a partly damaged list says little about the
        // rest.
        if (line.size() != 16 || line.find_first_not_of("0123456789abcdef") != std::string::npos)
            return {};
        keys.push_back(line);
    }
    return keys;
}

bool RememberLaunch(const fs::path& folder, const std::string& launchKey,
                    const std::vector<std::string>& programKeys) {
    std::string text = std::string(kLaunchHeader) + "\n";
    for (const std::string& key : programKeys) text += key + "\n";
    return WriteWhole(folder, launchKey, text);
}

FirstDispatchBuilds::~FirstDispatchBuilds() = default;

// Run before Take and Dispatched, which rely on the folder, launch key and recalled list set here.
// The device identity is set even when records are off.
void FirstDispatchBuilds::Start(Backend& backend) {
    folder_ = FirstDispatchFolder();
    deviceIdentity_ = DeviceIdentity(backend);
    if (folder_.empty()) return;
    launchKey_ = LaunchKey(deviceIdentity_);
    recalled_ = RecallLaunch(folder_, launchKey_);
    for (const std::string& key : recalled_) {
        const std::optional<FirstDispatchRecord> r = RecallFirstDispatch(folder_, key);
        // A record that was trimmed or damaged costs only its own head start; the other programs
        // go on.
        if (!r) continue;
        std::string error;
        // The layout belongs to the backend's cache and lives as long as the backend, so the
        // pipeline can keep the plain pointer. A null is caught below before Prepare is called.
        const PipelineLayout* layout = backend.layouts().Get(r->bindings, &error);
        auto pipeline = std::make_unique<DeferredComputePipeline>();
        ComputeModuleWords words;
        words.spirv = r->words;
        words.requiredSubgroupSize = r->requiredSubgroupSize;
        if (!layout || !pipeline->Prepare(backend.device(), words, r->entryPoint, layout, &error,
                                          backend.shaderObjects(), r->binary))
            continue;  // the program builds its own when it comes
        pipeline->BuildAhead();
        // Held by pointer, so the pipeline object stays at its address when the vector grows or
        // another entry is erased.
        builds_.push_back({key, std::move(pipeline)});
        ++started_;
    }
}

std::unique_ptr<DeferredComputePipeline> FirstDispatchBuilds::Take(
    const std::string& key, const DeferredComputePipeline& candidate) {
    for (auto it = builds_.begin(); it != builds_.end(); ++it) {
        // The key is only a 64-bit hash, so SameAs has the last word on whether the early build
        // really fits the candidate.
        if (it->key != key || !it->pipeline->SameAs(candidate)) continue;
        std::unique_ptr<DeferredComputePipeline> taken = std::move(it->pipeline);
        taken->SetPackedGroups(candidate.packedGroups());  // the same words pack the same
        // Each build is handed out once; a second request for the same key finds nothing, gets
        // null and has to use its own pipeline.
        builds_.erase(it);
        return taken;
    }
    return nullptr;
}

void FirstDispatchBuilds::Dispatched(const std::string& key, const FirstDispatchRecord& record,
                                     bool unchanged) {
    if (folder_.empty()) return;
    // A hint: a record that cannot be written only means no head start next time.
    if (!unchanged) RememberFirstDispatch(folder_, key, record);
    // The same limit as in RecallLaunch. Programs beyond it still have their records written above
    // but do not enter the launch list.
    if (dispatched_.size() >= kMaxPrograms) return;
    dispatched_.push_back(key);
    // The list as far as this start has got; rewritten only where it differs.
    const bool same = recalled_.size() >= dispatched_.size() &&
                      std::equal(dispatched_.begin(), dispatched_.end(), recalled_.begin());
    // With A, B, C recalled, dispatching A then B matches the start of the list and writes
    // nothing, so C stays for next time. If D comes third, the file becomes A, B, D, and every
    // later dispatch up to the limit rewrites it, because recalled_ is left as it was.
    if (!same) RememberLaunch(folder_, launchKey_, dispatched_);
}

}  // namespace gw::vk
