// What a model file loses to the reader's rules, counted while it loads: faces that reach no
// material's index buffer, and corners after the third, which the reader skips. The program
// and the inspect tool say so in one warning line per kind.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct FaceLosses {
    UINT withoutMaterial;        // "f" entries that no material collects
    UINT beforeFirstUsemtl;      // of those, with materials: before the first "usemtl"
    UINT underUnknownName;       // of those, with materials: under a name no material has
    UINT unknownNames;           // how many different such names
    char firstUnknownName[200];  // the first of them, as the model file writes it
    UINT moreThanThreeCorners;   // "f" entries with corners after the third
    bool namesMaterialFile;      // an "mtllib" entry was read
};

namespace gw::mesh {

struct FaceLossWarning {
    const char* kind;  // "facesWithoutMaterial" or "facesWithMoreThanThreeCorners"
    UINT faces;
    std::string text;  // one line without a line end, beginning with the file name
};

// The warnings for a model that loaded from `fileName` with `faceCount` faces and
// `materialCount` materials; none when it lost nothing.
std::vector<FaceLossWarning> FaceLossWarnings(const FaceLosses& losses, const char* fileName,
                                              UINT faceCount, UINT materialCount);

// True for a token that is a face corner ("7", "7/2/1", "-1//3"): one that the reader skips
// as a number when it follows a face's first three corners.
bool LooksLikeCorner(const char* token);

}  // namespace gw::mesh
