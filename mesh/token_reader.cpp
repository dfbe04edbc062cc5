// Bounded token and operand scans over a text file.
#include "mesh/token_reader.h"

#include <sys/stat.h>

#include <cstring>

namespace gw::mesh {

TokenReader::~TokenReader() { Close(); }

void TokenReader::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    token_[0] = '\0';
}

bool TokenReader::Open(const char* fileName) {
    if (file_) std::fclose(file_);
    file_ = std::fopen(fileName, "rt");
    token_[0] = '\0';
    // A folder opens for reading here but every read of it fails; it is no file to read, as
    // elsewhere, where opening one fails.
    struct stat status;
    if (file_ && fstat(fileno(file_), &status) == 0 && S_ISDIR(status.st_mode)) Close();
    return file_ != nullptr;
}

// A read error ends the pass too: it never sets the end-of-file mark, so a pass waiting for that
// alone would never end.
bool TokenReader::AtEnd() const { return !file_ || std::feof(file_) || std::ferror(file_); }

void TokenReader::Rewind() {
    if (file_) std::rewind(file_);
    token_[0] = '\0';
}

const char* TokenReader::Next() {
    token_[0] = '\0';
    if (!file_) return token_;
    // The width leaves room for the terminating zero of each buffer size.
    int read = 0;
    if (width_ == Width::Model)
        read = std::fscanf(file_, "%199s ", token_);
    else
        read = std::fscanf(file_, "%109s ", token_);
    if (read != 1) token_[0] = '\0';
    return token_;
}

bool TokenReader::Is(const char* keyword) const { return std::strcmp(token_, keyword) == 0; }

int TokenReader::ScanFloats(float* out, int count) {
    if (!file_) return 0;
    int read = 0;
    if (count == 3)
        read = std::fscanf(file_, "%f %f %f", &out[0], &out[1], &out[2]);
    else if (count == 2)
        read = std::fscanf(file_, "%f %f", &out[0], &out[1]);
    return read < 0 ? 0 : read;
}

int TokenReader::ScanTexturedCorners(int (&v)[9]) {
    if (!file_) return 0;
    const int read = std::fscanf(file_, "%d/%d/%d %d/%d/%d %d/%d/%d", &v[0], &v[1], &v[2], &v[3],
                                 &v[4], &v[5], &v[6], &v[7], &v[8]);
    return read < 0 ? 0 : read;
}

int TokenReader::ScanUntexturedCorners(int (&v)[6]) {
    if (!file_) return 0;
    const int read =
        std::fscanf(file_, "%d//%d %d//%d %d//%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    return read < 0 ? 0 : read;
}

}  // namespace gw::mesh
