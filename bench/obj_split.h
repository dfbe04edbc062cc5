// Models for the benchmarks: a Wavefront .obj gem with every triangle cut into four, the same
// shape with more faces.
#pragma once

#include <string>

namespace gw::bench {

// `obj` with every triangle split into four by its edge midpoints: (a, ab, ca), (ab, b, bc),
// (ca, bc, c) and (ab, bc, ca), the same winding in the same plane. Each edge gets one
// midpoint, shared by the faces on both sides, so the model stays closed. Faces must be p//n
// triangles with positive indices, as the shipped gem's are. New positions follow the last "v"
// line, and new normals (only for an edge whose ends have different normals) the last "vn"
// line, so every index already in the file keeps its meaning; all other lines stay as they are.
bool SplitTriangles(const std::string& obj, std::string* out, std::string* error);

}  // namespace gw::bench
