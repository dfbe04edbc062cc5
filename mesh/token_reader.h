// Whitespace-separated tokens of a model or material text file, read with width-bounded scans so
// that no token can overrun its buffer. A token longer than the buffer is read as several tokens.
#pragma once

#include <cstddef>
#include <cstdio>

namespace gw::mesh {

class TokenReader {
  public:
    // Token buffer sizes: at most 199 characters per token in model files, 109 in material files.
    enum class Width { Model = 200, Material = 110 };

    explicit TokenReader(Width width) : width_(width) {}
    ~TokenReader();
    TokenReader(const TokenReader&) = delete;
    TokenReader& operator=(const TokenReader&) = delete;

    bool Open(const char* fileName);  // text mode, relative to the working directory
    void Close();
    bool AtEnd() const;
    void Rewind();

    // Reads one token and the whitespace after it; at the end of the file the token is empty and
    // matches no keyword.
    const char* Next();
    const char* Token() const { return token_; }
    bool Is(const char* keyword) const;

    // Operands straight after a keyword; each returns how many numbers it read.
    int ScanFloats(float* out, int count);            // count is 2 or 3: "%f %f" or "%f %f %f"
    int ScanTexturedCorners(int (&pos_tex_norm)[9]);  // "%d/%d/%d" three times
    int ScanUntexturedCorners(int (&pos_norm)[6]);    // "%d//%d" three times

    FILE* File() const { return file_; }

  private:
    Width width_;
    FILE* file_ = nullptr;
    char token_[static_cast<size_t>(Width::Model)] = {};
};

}  // namespace gw::mesh
