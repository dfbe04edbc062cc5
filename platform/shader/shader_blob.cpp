// The byte form of a compiled shader: a signed header, then the fields of ShaderInfo in order as
// little-endian 32-bit words and length-prefixed strings. Parsing checks the signature first,
// then every length against what is left, so a foreign, damaged, truncated or padded blob is
// refused rather than misread, with the reason.
#include "shader/shader_blob.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace gw::shader {
namespace {

// Turns a ShaderInfo into bytes and back. SerializeShaderBlob appends the fields through Writer
// and then has SignShaderBlob fill in the checksum; Parse checks the header words and the checksum
// before Reader takes the fields out again. Nothing in the bytes names a field, so both directions
// must list the same fields in the same order, and a change to one needs the same change in the
// other and a new kBlobVersion. The two public parse functions differ only in whether a container
// without code is accepted.
constexpr uint32_t kSpirvMagic = 0x07230203;

// Builds the table for the reflected CRC-32 polynomial at compile time. Each entry is the effect
// of shifting one byte value through eight steps: 128 moves down to 1 in seven, and the eighth
// turns it into 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// Assembles the word byte by byte, so it works at unaligned addresses and on hosts of either byte
// order: 03 02 23 07 gives 0x07230203. The caller makes sure that four bytes are there.
uint32_t LoadU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void StoreU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

class Writer {
  public:
    void U32(uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    // No terminator and no padding: "ps_5_0" takes 4 + 6 = 10 bytes, so the words after a string
    // may be unaligned.
    void String(const std::string& text) {
        U32(static_cast<uint32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    // An element takes six words plus its semantic's text, which is where the 24-byte minimum in
    // Reader::Elements comes from. Adding a field here changes that figure.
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

// Reads fields in order; the first that does not fit or is out of range names itself and its
// offset in `failure`, and every read after it fails too.
class Reader {
  public:
    // Borrows the bytes, which must outlive the reader.
    Reader(const uint8_t* data, size_t size) : start_(data), at_(data), left_(size) {}

    bool U32(uint32_t* value, const char* what) {
        // Tested before the load, so nothing past the end is read; on failure the caller's value
        // stays as it was.
        if (left_ < 4) return Fail(what, "is cut off");
        *value = LoadU32(at_);
        at_ += 4;
        left_ -= 4;
        return true;
    }
    bool Limited(uint32_t* value, uint32_t limit, const char* what) {
        if (!U32(value, what)) return false;
        if (*value > limit) {
            Back();
            return Fail(what, ("is " + std::to_string(*value) + ", at most " +
                               std::to_string(limit) + " is known")
                                  .c_str());
        }
        return true;
    }
    bool Bool(bool* value, const char* what) {
        // Accepts 0 and 1 alone, so a flag has a single encoding and a word of 2 is refused.
        uint32_t word = 0;
        if (!Limited(&word, 1, what)) return false;
        *value = word != 0;
        return true;
    }
    bool String(std::string* text, const char* what) {
        uint32_t size = 0;
        if (!U32(&size, what)) return false;
        // Compares against the bytes left instead of computing an end pointer, which a huge size
        // could push out of range. The comma runs Back first and returns Fail's false.
        if (size > left_) return Back(), Fail(what, "is longer than the blob");
        text->assign(reinterpret_cast<const char*>(at_), size);
        at_ += size;
        left_ -= size;
        return true;
    }
    // A count of records of at least minBytes each: never more than what is left could hold.
    bool Count(uint32_t* count, size_t minBytes, const char* what) {
        if (!U32(count, what)) return false;
        // Dividing avoids the overflow that count * minBytes could have. With 100 bytes left and
        // 24 per record, at most 4 pass, which also limits the resize that callers do next.
        if (*count > left_ / minBytes) return Back(), Fail(what, "is more than the blob holds");
        return true;
    }
    bool Elements(std::vector<SignatureElement>* elements, const char* what) {
        uint32_t count = 0;
        if (!Count(&count, 24, what)) return false;
        elements->resize(count);
        for (SignatureElement& e : *elements) {
            uint32_t type = 0;
            // The type is read as a plain word and checked against the last enumerator before it
            // is cast, so no unknown value reaches the enum.
            if (!String(&e.semantic, "a semantic") || !U32(&e.semanticIndex, "a semantic index") ||
                !U32(&e.location, "a location") ||
                !Limited(&e.componentCount, 4, "a component count") ||
                !Limited(&type, static_cast<uint32_t>(ComponentType::Uint), "a component type") ||
                !Bool(&e.systemValue, "a system-value flag")) {
                return false;
            }
            e.componentType = static_cast<ComponentType>(type);
        }
        return true;
    }
    size_t left() const { return left_; }
    // Counted from where the reader starts. Parse starts it after the header, so byte 0 in a
    // message is the stage word.
    size_t offset() const { return static_cast<size_t>(at_ - start_); }

    // Steps back over the word just read, so that a failure names the field's own offset.
    void Back() {
        // Valid only straight after a successful U32; otherwise it could step in front of the
        // first byte.
        at_ -= 4;
        left_ += 4;
    }
    bool Fail(const char* what, const char* how) {
        // Keeps the first failure, the one closest to the cause.
        if (failure.empty())
            failure = std::string(what) + " at byte " + std::to_string(offset()) + " " + how;
        // With nothing left, the size test in U32 fails for each later read, so a chain of reads
        // needs no other error state.
        left_ = 0;
        return false;
    }
    std::string failure;

  private:
    const uint8_t* start_;
    const uint8_t* at_;
    size_t left_;
};

// Lets a caller store the reason and return false in one statement; why may be null.
bool Refuse(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

}  // namespace

// Starts from all ones and inverts the result, as standard CRC-32 does; an empty range gives 0.
uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) c = kCrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Covers only what follows the header, since Parse compares the magic and version directly. It has
// to run again after any edit to those bytes, or Parse reports a mismatch.
void SignShaderBlob(uint8_t* data, size_t size) {
    // Also keeps the subtraction below from wrapping around for a short buffer.
    if (!data || size < kBlobHeaderBytes) return;
    StoreU32(data + kBlobChecksumOffset, Crc32(data + kBlobHeaderBytes, size - kBlobHeaderBytes));
}

std::vector<uint8_t> SerializeShaderBlob(const ShaderInfo& info) {
    Writer w;
    w.U32(kBlobMagic);
    w.U32(kBlobVersion);
    w.U32(0);  // the checksum, written last
    w.U32(static_cast<uint32_t>(info.stage));
    w.String(info.entryPoint);
    w.U32(static_cast<uint32_t>(info.spirv.size()));
    for (uint32_t word : info.spirv) w.U32(word);
    // A binding takes eight words plus its name's text, matching the 32 bytes that Parse passes to
    // Count.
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
    // Written without a count: Parse loops over the same member of its own ShaderInfo, so the
    // array's length is part of the format.
    for (uint32_t size : info.threadGroupSize) w.U32(size);
    w.String(info.profile);
    w.U32(info.compileFlags);
    w.U32(info.parts);
    // Must come after the last field, because the checksum covers every byte from the end of the
    // header on.
    SignShaderBlob(w.bytes.data(), w.bytes.size());
    // The move is explicit because bytes is a member of a local, which a plain return would copy.
    return std::move(w.bytes);
}

namespace {

bool Parse(const void* data, size_t size, bool signatureOnlyAllowed, ShaderInfo* out,
           std::string* why) {
    // Works on a local ShaderInfo and assigns it to *out only at the very end, so a refused blob
    // leaves the caller's object as it was.
    if (!data || !out) return Refuse(why, "no bytecode");
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The size is tested first, so the header words can be loaded without further checks.
    if (size < kBlobHeaderBytes || LoadU32(bytes) != kBlobMagic)
        return Refuse(why, "not a shader compiled by this layer (no GWSH header)");
    const uint32_t version = LoadU32(bytes + 4);
    // Checked ahead of the checksum and the fields, so a container of another version gets the
    // advice to compile again and is not read by the wrong layout.
    if (version != kBlobVersion) {
        return Refuse(why, "container version " + std::to_string(version) +
                               ", where this layer reads version " + std::to_string(kBlobVersion) +
                               ": compile the shader again");
    }
    const uint32_t stored = LoadU32(bytes + kBlobChecksumOffset);
    const uint32_t actual = Crc32(bytes + kBlobHeaderBytes, size - kBlobHeaderBytes);
    if (stored != actual) {
        return Refuse(why, "the checksum " + Hex(stored) + " does not match the contents (" +
                               Hex(actual) + "): the blob is damaged or cut short");
    }

    Reader r(bytes + kBlobHeaderBytes, size - kBlobHeaderBytes);
    // Captures by reference, so it picks up the failure text as it stands when called.
    auto fail = [&] { return Refuse(why, "malformed container: " + r.failure); };
    ShaderInfo info;
    uint32_t stage = 0, words = 0, bindings = 0;
    if (!r.Limited(&stage, static_cast<uint32_t>(Stage::Compute), "the stage") ||
        !r.String(&info.entryPoint, "the entry point's name"))
        return fail();
    info.stage = static_cast<Stage>(stage);
    if (!r.Count(&words, 4, "the SPIR-V word count")) return fail();
    if (words == 0 && !signatureOnlyAllowed)
        return Refuse(why, "the container holds only signatures, no code");
    // A SPIR-V header is five words long. Zero words gets past this test, having been allowed or
    // refused just above.
    if (words > 0 && words < 5)
        return Refuse(why, "malformed container: the SPIR-V has no header");
    info.spirv.resize(words);
    // The result can be ignored: Count has already established that words * 4 bytes are left.
    for (uint32_t& word : info.spirv) r.U32(&word, "the SPIR-V");
    if (words > 0 && info.spirv[0] != kSpirvMagic)
        return Refuse(why, "malformed container: the module does not start with SPIR-V's magic");
    if (!r.Count(&bindings, 32, "the binding count")) return fail();
    info.bindings.resize(bindings);
    for (ResourceBinding& b : info.bindings) {
        uint32_t registerClass = 0, kind = 0;
        if (!r.String(&b.name, "a binding's name") ||
            !r.Limited(&registerClass, static_cast<uint32_t>(RegisterClass::UnorderedAccess),
                       "a register class") ||
            !r.U32(&b.slot, "a register slot") || !r.U32(&b.binding, "a binding number") ||
            !r.Limited(&kind, static_cast<uint32_t>(DescriptorKind::StorageImage),
                       "a descriptor kind") ||
            !r.U32(&b.byteSize, "a constant buffer size") ||
            !r.U32(&b.elementStride, "an element stride") ||
            !r.Bool(&b.readOnly, "a read-only flag")) {
            return fail();
        }
        b.registerClass = static_cast<RegisterClass>(registerClass);
        b.kind = static_cast<DescriptorKind>(kind);
    }
    if (!r.Elements(&info.inputs, "the input count") ||
        !r.Elements(&info.outputs, "the output count"))
        return fail();
    for (uint32_t& groupSize : info.threadGroupSize) {
        if (!r.U32(&groupSize, "the thread-group size")) return fail();
    }
    if (!r.String(&info.profile, "the profile") || !r.U32(&info.compileFlags, "the flags") ||
        !r.Limited(&info.parts, kAllParts, "the parts"))
        return fail();
    // A remainder means that writer and reader disagree about the fields, even though the checksum
    // matched.
    if (r.left() != 0) {
        return Refuse(why, "malformed container: " + std::to_string(r.left()) +
                               " bytes after the last field");
    }
    // The code part and the module come and go together.
    if (((info.parts & kCodePart) != 0) != (words > 0))
        return Refuse(why, "malformed container: the parts say otherwise of the code");
    *out = std::move(info);
    return true;
}

}  // namespace

// For callers that need code to run: a container with zero SPIR-V words is refused.
bool ParseShaderBlob(const void* data, size_t size, ShaderInfo* out, std::string* why) {
    return Parse(data, size, false, out, why);
}

// Takes signature-only containers and complete shaders alike, so a caller that gets true must not
// assume that spirv is filled.
bool ParseShaderSignature(const void* data, size_t size, ShaderInfo* out, std::string* why) {
    return Parse(data, size, true, out, why);
}

}  // namespace gw::shader
