// The memo and the shader cache (see the header).
//
// An entry's file, <key>.shader:
//   "GWSHADER" | u32 format | 32-byte key | u32 payload size | 32-byte SHA-256 of the payload |
//   payload: u32 message size, the compile's messages (its warnings), the code blob's bytes.
#include "d3dx/compile_cache.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <glslang/build_info.h>
#include <spirv-tools/libspirv.h>

#include "d3dx/content_hash.h"
#include "shader/shader_blob.h"
#include "spirv/validate.h"

namespace gw::d3dx {
namespace {

constexpr char kMagic[8] = {'G', 'W', 'S', 'H', 'A', 'D', 'E', 'R'};
// Written at offset 8 and compared by ParseEntry, so an entry with another number reads as a miss.
// Change it together with the layout in EntryBytes.
constexpr uint32_t kFormat = 1;
// Offsets that ParseEntry uses: magic at 0, format at 8, key at 12, payload size at 44, digest at
// 48, and the payload from 80 on.
constexpr size_t kHeaderBytes = 8 + 4 + 32 + 4 + 32;
constexpr uint64_t kDefaultCacheMegabytes = 64;
// ReadFile refuses a larger file before it allocates room for it; such an entry counts as not
// found.
constexpr uint64_t kMaxEntryBytes = 64u << 20;

// A program compiles a handful of shaders; a fuzzer compiles without end, so the memo keeps
// the latest ones only.
constexpr size_t kMemoEntries = 256;

// Guards memo and memoOrder, which must change together: a key stands in memoOrder once for as
// long as memo holds it.
std::mutex memoMutex;
std::map<std::string, HlslResult> memo;
std::deque<std::string> memoOrder;  // keys, oldest first

// The caller holds memoMutex. A key already present keeps its first result and its place. Eviction
// goes by time of insertion, and a hit does not renew an entry: the 257th distinct key pushes out
// the first.
void RememberLocked(const CompileKey& key, const HlslResult& result) {
    if (!memo.emplace(key.hex, result).second) return;
    memoOrder.push_back(key.hex);
    if (memoOrder.size() > kMemoEntries) {
        memo.erase(memoOrder.front());
        memoOrder.pop_front();
    }
}
// Atomic because cacheHits and compiled are raised outside memoMutex, and CompileCountsNow reads
// them without it.
std::atomic<uint64_t> memoHits{0}, cacheHits{0}, compiled{0};

// ---- what the layer is: its build's identity ----

struct BuildSearch {
    // An address inside the object sought. FindBuild passes over objects until one has a loaded
    // segment that covers it.
    uintptr_t address = 0;
    std::string identity;
};

// Two lowercase digits for a byte, the high half first: 0x0a, 0xff gives "0aff".
std::string Hex(const uint8_t* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

// The linker's build id of the object that holds this code, else its file's size and time: a
// rebuilt compiler is another compiler.
int FindBuild(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<BuildSearch*>(data);
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum && !holds; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        // Segment addresses in the program headers are relative to where the object was loaded, so
        // the load address is added here and again for the notes below.
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        holds = segment.p_type == PT_LOAD && search->address >= start &&
                search->address < start + segment.p_memsz;
    }
    // Zero lets dl_iterate_phdr go on to the next object; the non-zero returns below end the walk,
    // since the right object has been found.
    if (!holds) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE) continue;
        const auto* at = reinterpret_cast<const uint8_t*>(info->dlpi_addr + segment.p_vaddr);
        const uint8_t* end = at + segment.p_memsz;
        // Notes lie end to end: a header, the name, then the description, the last two padded to
        // four bytes. A name of 5 bytes takes (5 + 3) & ~3 = 8.
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const uint8_t* name = at + sizeof(ElfW(Nhdr));
            const uint8_t* desc = name + ((note->n_namesz + 3) & ~3u);
            // The sizes come from the note itself, so a description that would pass the segment's
            // end stops the walk before it is read.
            if (desc + note->n_descsz > end) break;
            // The length 4 counts the terminating zero of "GNU".
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
                std::memcmp(name, "GNU", 4) == 0) {
                search->identity = "build-id " + Hex(desc, note->n_descsz);
                return 1;
            }
            at = desc + ((note->n_descsz + 3) & ~3u);
        }
    }
    // The main program is listed with an empty name, so its file is reached through /proc instead.
    const std::string file = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : "/proc/self/exe";
    struct stat st {};
    if (stat(file.c_str(), &st) == 0)
        search->identity = "file " + std::to_string(st.st_size) + " " +
                           std::to_string(st.st_mtim.tv_sec) + "." +
                           std::to_string(st.st_mtim.tv_nsec);
    return 1;
}

const std::string& LayerIdentity() {
    // Worked out on the first call and kept, as the loaded build does not change while the process
    // runs. FindBuild's own address serves as the one to look for, since it lies in the same
    // object as this code.
    static const std::string identity = [] {
        BuildSearch search;
        search.address = reinterpret_cast<uintptr_t>(&FindBuild);
        dl_iterate_phdr(FindBuild, &search);
        return "layer " + search.identity + "; glslang " + std::to_string(GLSLANG_VERSION_MAJOR) +
               "." + std::to_string(GLSLANG_VERSION_MINOR) + "." +
               std::to_string(GLSLANG_VERSION_PATCH) + GLSLANG_VERSION_FLAVOR +
               "; SPIRV-Tools " + spvSoftwareVersionDetailsString();
    }();
    return identity;
}

// ---- the folder ----

uint64_t CacheBytesAllowed() {
    const char* text = std::getenv("GLINTWORK_SHADER_CACHE_MB");
    if (!text || !*text) return kDefaultCacheMegabytes << 20;
    char* end = nullptr;
    const unsigned long long megabytes = std::strtoull(text, &end, 10);
    // Text after the number, zero, and values above 1048576 (1 TiB) fall back to the default. "16"
    // gives 16777216 bytes; "16MB" gives the default 64 MiB. The upper bound also keeps the shift
    // below from overflowing.
    if (*end != '\0' || megabytes == 0 || megabytes > (1u << 20)) return kDefaultCacheMegabytes << 20;
    return megabytes << 20;
}

// Says once per folder that it cannot be written; the program goes on without saving to it.
void SayNotWritable(const std::string& folder, int error) {
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard<std::mutex> lock(mutex);
    // insert reports whether the folder was new, so a later failure on the same folder stays
    // silent, whatever its error.
    if (!said.insert(folder).second) return;
    std::fprintf(stderr,
                 "glintwork: the shader cache folder '%s' cannot be written (%s); compiled "
                 "shaders are not kept for the next start\n",
                 folder.c_str(), std::strerror(error));
}

std::string EntryPath(const std::string& folder, const CompileKey& key) {
    return folder + "/" + key.hex + ".shader";
}

// Succeeds only when the whole of a regular file within kMaxEntryBytes was read. On failure *bytes
// may hold a part, which ReadFromCache discards.
bool ReadFile(const std::string& path, std::string* bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<uint64_t>(st.st_size) <= kMaxEntryBytes;
    if (ok) {
        bytes->resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (ok && done < bytes->size()) {
            const ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
            if (n < 0 && errno == EINTR) continue;
            // A read of zero here means that the file became shorter after fstat gave its size; a
            // partial entry is a failure.
            if (n <= 0) ok = false;
            else done += static_cast<size_t>(n);
        }
    }
    close(fd);
    return ok;
}

// Turns the key's hex pairs back into bytes, "0aff" into 0x0a 0xff, so that 64 digits fill the 32
// bytes that the header reserves.
std::string KeyBytes(const CompileKey& key) {
    std::string bytes;
    for (size_t i = 0; i + 1 < key.hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(key.hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Uses the machine's own byte order, as GetU32 does when it reads the value back.
void PutU32(std::string* bytes, uint32_t value) {
    bytes->append(reinterpret_cast<const char*>(&value), 4);
}

// Does no bounds check: the caller makes sure that four bytes exist at the offset. The copy allows
// offsets that are not aligned.
uint32_t GetU32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Checks from the outside in, and leaves *result untouched until the last check has passed, so a
// false return means a plain miss.
bool ParseEntry(const std::string& bytes, const CompileKey& key, HlslResult* result) {
    // The size is tested first because the other reads here, and the subtraction below, rely on a
    // full header. Comparing the stored key refuses an entry that lies under another key's name.
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kMagic, 8) != 0 ||
        GetU32(bytes, 8) != kFormat || bytes.compare(12, 32, KeyBytes(key)) != 0)
        return false;
    const uint32_t payloadSize = GetU32(bytes, 44);
    // Must match exactly: both a truncated entry and one with bytes added at the end are refused.
    if (bytes.size() - kHeaderBytes != payloadSize) return false;
    const std::string payload = bytes.substr(kHeaderBytes);
    const auto digest = ContentHash::Of(payload);
    if (std::memcmp(digest.data(), bytes.data() + 48, 32) != 0) return false;
    if (payload.size() < 4) return false;
    const uint32_t messageSize = GetU32(payload, 0);
    // Compared by subtraction so that a huge message size cannot overflow the sum. With a payload
    // of 10 bytes, a message size up to 6 passes.
    if (payload.size() - 4 < messageSize) return false;
    HlslResult parsed;
    parsed.messages = payload.substr(4, messageSize);
    const size_t blobAt = 4 + size_t(messageSize);
    if (!shader::ParseShaderBlob(payload.data() + blobAt, payload.size() - blobAt, &parsed.info))
        return false;
    parsed.succeeded = true;
    *result = std::move(parsed);
    return true;
}

// The counterpart of ParseEntry; the two must change together. The succeeded flag is not stored,
// since KeepCompiled lets only successful results through, and ParseEntry sets it itself.
std::string EntryBytes(const CompileKey& key, const HlslResult& result) {
    std::string payload;
    PutU32(&payload, static_cast<uint32_t>(result.messages.size()));
    payload += result.messages;
    const std::vector<uint8_t> blob = shader::SerializeShaderBlob(result.info);
    payload.append(reinterpret_cast<const char*>(blob.data()), blob.size());
    std::string bytes(kMagic, 8);
    PutU32(&bytes, kFormat);
    bytes += KeyBytes(key);
    PutU32(&bytes, static_cast<uint32_t>(payload.size()));
    const auto digest = ContentHash::Of(payload);
    bytes.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    return bytes + payload;
}

// Oldest-used entries go until the folder is within its size; a temporary file left by a
// program that ended mid-write goes after an hour.
void Trim(const std::string& folder) {
    namespace fs = std::filesystem;
    struct Entry {
        fs::path path;
        fs::file_time_type used;
        uintmax_t size;
    };
    std::vector<Entry> entries;
    uintmax_t total = 0;
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (const fs::directory_entry& item : fs::directory_iterator(folder, ec)) {
        std::error_code itemError;
        const std::string name = item.path().filename().string();
        const auto used = item.last_write_time(itemError);
        if (itemError) continue;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
            // A younger one may belong to another process that is still writing it.
            if (now - used > std::chrono::hours(1)) fs::remove(item.path(), itemError);
            continue;
        }
        // Files with other endings are neither counted nor removed.
        if (name.size() < 7 || name.compare(name.size() - 7, 7, ".shader") != 0) continue;
        const uintmax_t size = item.file_size(itemError);
        if (itemError) continue;
        entries.push_back({item.path(), used, size});
        total += size;
    }
    const uint64_t allowed = CacheBytesAllowed();
    if (total <= allowed) return;
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.used < b.used; });
    for (const Entry& entry : entries) {
        // Stops as soon as the rest fits. With a limit of 64 MiB and entries of 30, 30 and 10 from
        // oldest to newest, the first goes and 40 MiB stay.
        if (total <= allowed) break;
        std::error_code removeError;
        if (fs::remove(entry.path, removeError)) total -= entry.size;
    }
}

bool ReadFromCache(const CompileKey& key, HlslResult* result) {
    const std::string folder = ShaderCacheFolder();
    if (folder.empty()) return false;
    const std::string path = EntryPath(folder, key);
    std::string bytes;
    if (!ReadFile(path, &bytes) || !ParseEntry(bytes, key, result)) return false;
    // Sets the modification time, which Trim sorts by. A failure is ignored, as the entry was
    // already read.
    utimensat(AT_FDCWD, path.c_str(), nullptr, 0);  // used now: the last to be trimmed
    return true;
}

void WriteToCache(const CompileKey& key, const HlslResult& result) {
    const std::string folder = ShaderCacheFolder();
    if (folder.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    static std::atomic<uint32_t> serial{0};
    // The process id keeps processes apart and the serial number keeps this process's threads
    // apart. The file lies in the cache folder itself so that the rename stays within one file
    // system, and its .tmp ending lets Trim recognise a leftover.
    const std::string temporary = folder + "/." + key.hex + "." + std::to_string(getpid()) + "." +
                                  std::to_string(serial++) + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // A folder that create_directories could not make shows up here too, as its error code is not
    // looked at above.
    if (fd < 0) {
        SayNotWritable(folder, errno);
        return;
    }
    const std::string bytes = EntryBytes(key, result);
    size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns zero sets no errno, so a full disk is reported in its place.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // Closing can report a write error that came late; an earlier error takes precedence, as it is
    // the cause.
    if (close(fd) != 0 && error == 0) error = errno;
    // The rename makes the whole entry appear at once, over a damaged one too.
    if (error == 0 && rename(temporary.c_str(), EntryPath(folder, key).c_str()) != 0) error = errno;
    if (error != 0) {
        unlink(temporary.c_str());
        SayNotWritable(folder, error);
        return;
    }
    // Comes after the rename, so that the new entry counts towards the folder's size.
    Trim(folder);
}

}  // namespace

std::string ShaderCacheFolder() {
    // The environment is read on each call, so a change takes effect at the next lookup. An empty
    // variable counts as unset, and a relative XDG_CACHE_HOME is passed over.
    if (const char* named = std::getenv("GLINTWORK_SHADER_CACHE"); named && *named)
        return std::string(named) == "0" ? std::string() : std::string(named);
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/glintwork";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.cache/glintwork";
    return {};
}

bool OptimiserAtEveryLevel() {
    const char* value = std::getenv("GLINTWORK_SPIRV_OPTIMISER");
    return value && std::strcmp(value, "1") == 0;
}

CompileKey KeyOfCompile(const HlslSource& source, const HlslSource& announced,
                        const std::string& includeTranscript, bool waveIntrinsics) {
    // Whatever can change the compile's output or messages has to be added here, or a kept result
    // would answer for a different compile. The defines come from announced, which includes those
    // the compile adds; the text and flags are the caller's.
    ContentHash hash;
    hash.Add(LayerIdentity());
    hash.Add(source.fileName);  // messages name it
    hash.Add(source.text);
    hash.Add(source.entryPoint);
    hash.Add(source.profile);
    hash.Add(source.flags);
    hash.Add(announced.defines);
    hash.Add(waveIntrinsics ? 1u : 0u);
    hash.Add(OptimiserAtEveryLevel() ? 1u : 0u);
    hash.Add(announced.includesAllowed ? 1u : 0u);
    hash.Add(includeTranscript);
    return CompileKey{ContentHash::Hex(hash.Finish())};
}

// A kept compile's module passed the validator before it was kept, in this process or in the
// one that wrote the entry (whose digest was checked when read): the device's check of the
// same words, when the program creates the shader, need not run it again.
bool FindCompiled(const CompileKey& key, HlslResult* result) {
    {
        std::lock_guard<std::mutex> lock(memoMutex);
        if (auto kept = memo.find(key.hex); kept != memo.end()) {
            *result = kept->second;
            ++memoHits;
            spirv::RememberValid(result->info.spirv);
            return true;
        }
    }
    // The disk is read without the lock, so that memo hits in other threads need not wait. Two
    // threads may read the same entry at once; RememberLocked then keeps the first.
    if (!ReadFromCache(key, result)) return false;
    ++cacheHits;
    spirv::RememberValid(result->info.spirv);
    std::lock_guard<std::mutex> lock(memoMutex);
    RememberLocked(key, *result);
    return true;
}

void KeepCompiled(const CompileKey& key, const HlslResult& result) {
    if (!result.succeeded) return;
    ++compiled;
    {
        std::lock_guard<std::mutex> lock(memoMutex);
        RememberLocked(key, result);
    }
    WriteToCache(key, result);
}

// The three counters are loaded one after another, so the result is not a snapshot of one moment
// while compiles are running.
CompileCounts CompileCountsNow() {
    return CompileCounts{memoHits.load(), cacheHits.load(), compiled.load()};
}

// Clears both containers under one lock to keep them in step. The counters and the files on disk
// stay.
void ForgetMemo() {
    std::lock_guard<std::mutex> lock(memoMutex);
    memo.clear();
    memoOrder.clear();
}

}  // namespace gw::d3dx
