// The byte form of what goes between the program and its compile server: little-endian 32-bit
// numbers and sized strings, read back with every size checked against what is left.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace gw::d3dx::wire {

// Packs values into a byte string and unpacks them again. The bytes carry no tags, so Reader must
// ask for the same kinds in the same order as Writer put them. Texts and word lists start with
// their count: "abc" takes 7 bytes, the number 3 and then the letters. Reader remembers a failed
// read, so Done at the end also tells of an earlier failure.
class Writer {
  public:
    void U32(uint32_t value) { bytes_.append(reinterpret_cast<const char*>(&value), 4); }
    void Text(const std::string& text) {
        U32(static_cast<uint32_t>(text.size()));
        bytes_ += text;
    }
    void Words(const std::vector<uint32_t>& words) {
        U32(static_cast<uint32_t>(words.size()));
        if (!words.empty())
            bytes_.append(reinterpret_cast<const char*>(words.data()), words.size() * 4);
    }
    std::string& Bytes() { return bytes_; }

  private:
    std::string bytes_;
};

class Reader {
  public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    bool U32(uint32_t* value) {
        // at_ never passes the end, so the subtraction cannot wrap.
        if (bytes_.size() - at_ < 4) return Fail();
        std::memcpy(value, bytes_.data() + at_, 4);
        at_ += 4;
        return true;
    }
    bool Flag(bool* value) {
        uint32_t v = 0;
        if (!U32(&v)) return false;
        *value = v != 0;
        return true;
    }
    bool Text(std::string* text) {
        uint32_t size = 0;
        if (!U32(&size) || bytes_.size() - at_ < size) return Fail();
        text->assign(bytes_, at_, size);
        at_ += size;
        return true;
    }
    bool Words(std::vector<uint32_t>* words) {
        uint32_t count = 0;
        // Dividing what is left avoids overflow and bounds the resize by the input: 10 bytes left
        // admit a count of 2, not 3.
        if (!U32(&count) || (bytes_.size() - at_) / 4 < count) return Fail();
        words->resize(count);
        if (count > 0) std::memcpy(words->data(), bytes_.data() + at_, size_t(count) * 4);
        at_ += size_t(count) * 4;
        return true;
    }
    bool Done() const { return ok_ && at_ == bytes_.size(); }

  private:
    bool Fail() {
        ok_ = false;
        return false;
    }
    // Not a copy: the string must outlive the reader and stay unchanged.
    const std::string& bytes_;
    size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace gw::d3dx::wire
