// One triangle of the first model as the ray kernel reads it: 28 bytes, no gaps. The corner
// indices select elements of the triangle-vertex buffer (zero-based, in the order the model file
// lists the corners); the plane goes through the corners with its normal following that order.
//
// A record whose plane is (0, 0, 0, 0) is no triangle: the kernel must never report a hit on a
// zero-normal plane. Such records stand for faces whose corners lie on one line, and they fill
// the tail of the face buffer when the materials hold fewer faces than the file has "f" entries
// (indices 0, 0, 0 there).
#pragma once

#include <windows.h>
#include <d3dx10math.h>

#include <cstddef>
#include <vector>

struct MeshModel;

struct FaceRecord {
    INT indices[3];
    D3DXPLANE plane;
};
static_assert(sizeof(FaceRecord) == 28);
static_assert(offsetof(FaceRecord, indices) == 0);
static_assert(offsetof(FaceRecord, plane) == 12);
static_assert(offsetof(FaceRecord, plane.d) == 24);

// Exactly faceCount records: the faces of every material in material order, within a material
// in file order, each with its plane; cut at faceCount when the materials hold more faces, and
// padded with the degenerate record above when they hold fewer.
std::vector<FaceRecord> BuildFaceRecords(const MeshModel& model, UINT faceCount);
