// The byte form of a compiled shader: a small header, then the fields of ShaderInfo in order as
// little-endian 32-bit words and length-prefixed strings. Parsing checks every length against
// what is left, so a foreign, truncated or padded blob is refused rather than misread.
#include "shader/shader_blob.h"

#include <cstring>

namespace gw::shader {
namespace {

constexpr uint32_t kMagic = 0x48535747;  // "GWSH"
constexpr uint32_t kVersion = 2;
constexpr uint32_t kSpirvMagic = 0x07230203;

class Writer {
  public:
    void U32(uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    void String(const std::string& text) {
        U32(static_cast<uint32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    void Elements(const std::vector<SignatureElement>& elements) {
        U32(static_cast<uint32_t>(elements.size()));
        for (const SignatureElement& e : elements) {
            String(e.semantic);
            U32(e.semanticIndex);
            U32(e.location);
            U32(e.componentCount);
            U32(static_cast<uint32_t>(e.componentType));
            U32(e.systemValue ? 1 : 0);
        }
    }
    std::vector<uint8_t> bytes;
};

class Reader {
  public:
    Reader(const void* data, size_t size) : at_(static_cast<const uint8_t*>(data)), left_(size) {}

    bool U32(uint32_t* value) {
        if (left_ < 4) return false;
        *value = uint32_t(at_[0]) | uint32_t(at_[1]) << 8 | uint32_t(at_[2]) << 16 |
                 uint32_t(at_[3]) << 24;
        at_ += 4;
        left_ -= 4;
        return true;
    }
    bool Limited(uint32_t* value, uint32_t limit) { return U32(value) && *value <= limit; }
    bool Bool(bool* value) {
        uint32_t word = 0;
        if (!Limited(&word, 1)) return false;
        *value = word != 0;
        return true;
    }
    bool String(std::string* text) {
        uint32_t size = 0;
        if (!U32(&size) || size > left_) return false;
        text->assign(reinterpret_cast<const char*>(at_), size);
        at_ += size;
        left_ -= size;
        return true;
    }
    // A count of records of at least minBytes each: never more than what is left could hold.
    bool Count(uint32_t* count, size_t minBytes) {
        return U32(count) && *count <= left_ / minBytes;
    }
    bool Elements(std::vector<SignatureElement>* elements) {
        uint32_t count = 0;
        if (!Count(&count, 24)) return false;
        elements->resize(count);
        for (SignatureElement& e : *elements) {
            uint32_t type = 0;
            if (!String(&e.semantic) || !U32(&e.semanticIndex) || !U32(&e.location) ||
                !Limited(&e.componentCount, 4) ||
                !Limited(&type, static_cast<uint32_t>(ComponentType::Uint)) ||
                !Bool(&e.systemValue)) {
                return false;
            }
            e.componentType = static_cast<ComponentType>(type);
        }
        return true;
    }
    size_t left() const { return left_; }

    const uint8_t* at_;
    size_t left_;
};

}  // namespace

std::vector<uint8_t> SerializeShaderBlob(const ShaderInfo& info) {
    Writer w;
    w.U32(kMagic);
    w.U32(kVersion);
    w.U32(static_cast<uint32_t>(info.stage));
    w.String(info.entryPoint);
    w.U32(static_cast<uint32_t>(info.spirv.size()));
    for (uint32_t word : info.spirv) w.U32(word);
    w.U32(static_cast<uint32_t>(info.bindings.size()));
    for (const ResourceBinding& b : info.bindings) {
        w.String(b.name);
        w.U32(static_cast<uint32_t>(b.registerClass));
        w.U32(b.slot);
        w.U32(b.binding);
        w.U32(static_cast<uint32_t>(b.kind));
        w.U32(b.byteSize);
        w.U32(b.elementStride);
        w.U32(b.readOnly ? 1 : 0);
    }
    w.Elements(info.inputs);
    w.Elements(info.outputs);
    for (uint32_t size : info.threadGroupSize) w.U32(size);
    w.String(info.profile);
    w.U32(info.compileFlags);
    w.U32(info.parts);
    return std::move(w.bytes);
}

namespace {

bool Parse(const void* data, size_t size, bool signatureOnlyAllowed, ShaderInfo* out) {
    if (!data || !out) return false;
    Reader r(data, size);
    ShaderInfo info;
    uint32_t magic = 0, version = 0, stage = 0, words = 0, bindings = 0;
    if (!r.U32(&magic) || magic != kMagic || !r.U32(&version) || version != kVersion) return false;
    if (!r.Limited(&stage, static_cast<uint32_t>(Stage::Compute)) || !r.String(&info.entryPoint))
        return false;
    info.stage = static_cast<Stage>(stage);
    if (!r.Count(&words, 4) || (words < 5 && !(words == 0 && signatureOnlyAllowed))) return false;
    info.spirv.resize(words);
    for (uint32_t& word : info.spirv) r.U32(&word);
    if (words > 0 && info.spirv[0] != kSpirvMagic) return false;
    if (!r.Count(&bindings, 32)) return false;
    info.bindings.resize(bindings);
    for (ResourceBinding& b : info.bindings) {
        uint32_t registerClass = 0, kind = 0;
        if (!r.String(&b.name) ||
            !r.Limited(&registerClass, static_cast<uint32_t>(RegisterClass::UnorderedAccess)) ||
            !r.U32(&b.slot) || !r.U32(&b.binding) ||
            !r.Limited(&kind, static_cast<uint32_t>(DescriptorKind::StorageImage)) ||
            !r.U32(&b.byteSize) || !r.U32(&b.elementStride) || !r.Bool(&b.readOnly)) {
            return false;
        }
        b.registerClass = static_cast<RegisterClass>(registerClass);
        b.kind = static_cast<DescriptorKind>(kind);
    }
    if (!r.Elements(&info.inputs) || !r.Elements(&info.outputs)) return false;
    for (uint32_t& groupSize : info.threadGroupSize) {
        if (!r.U32(&groupSize)) return false;
    }
    if (!r.String(&info.profile) || !r.U32(&info.compileFlags) ||
        !r.Limited(&info.parts, kAllParts) || r.left() != 0)
        return false;
    // The code part and the module come and go together.
    if (((info.parts & kCodePart) != 0) != (words > 0)) return false;
    *out = std::move(info);
    return true;
}

}  // namespace

bool ParseShaderBlob(const void* data, size_t size, ShaderInfo* out) {
    return Parse(data, size, false, out);
}

bool ParseShaderSignature(const void* data, size_t size, ShaderInfo* out) {
    return Parse(data, size, true, out);
}

}  // namespace gw::shader
