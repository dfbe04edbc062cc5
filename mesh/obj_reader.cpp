// The model file: a counting pass (which also reads the material file), an attribute pass, and
// one face pass per material; then the GPU copies, the sampler and the bounding radius. On the
// way it counts the faces that the rules lose (no material, corners after the third).
// Every index and every write position is checked, so a malformed file fails to load instead
// of reading or writing outside the arrays.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "mesh/array_sizes.h"
#include "mesh/mesh_model.h"
#include "mesh/token_reader.h"

using gw::mesh::ByteSizeFits;
using gw::mesh::LooksLikeCorner;
using gw::mesh::TokenReader;

namespace {

// A face index as the file writes it (1-based, or negative counting back from the last entry of
// its kind read so far) to a zero-based index below `total`. 0 and anything out of range fail.
bool ResolveIndex(int index, uint64_t seenSoFar, uint32_t total, uint32_t* zeroBased) {
    int64_t resolved = 0;
    if (index > 0)
        resolved = static_cast<int64_t>(index) - 1;
    else if (index < 0)
        resolved = static_cast<int64_t>(seenSoFar) + index;
    else
        return false;
    if (resolved < 0 || resolved >= static_cast<int64_t>(total)) return false;
    *zeroBased = static_cast<uint32_t>(resolved);
    return true;
}

template <typename T>
T* NewZeroed(uint64_t count) {
    return new (std::nothrow) T[count]();
}

}  // namespace

HRESULT MeshModel::LoadObj(const char* fileName) {
    TokenReader reader(TokenReader::Width::Model);
    if (!reader.Open(fileName)) return E_FAIL;

    // Pass 1: counts; the material file is read as soon as it is named.
    uint64_t positionTotal = 0, normalTotal = 0, texcoordTotal = 0, faceTotal = 0;
    vertexCount = 0;
    faceCount = 0;
    normalCount = 0;
    texcoordCount = 0;
    faceLosses = FaceLosses{};
    // Corners of the last "f" entry seen so far, or -1 after any other token: those after the
    // third are skipped as plain tokens, here and in every pass.
    int openFaceCorners = -1;
    auto closeFace = [&] {
        if (openFaceCorners > 3) ++faceLosses.moreThanThreeCorners;
        openFaceCorners = -1;
    };
    while (!reader.AtEnd()) {
        reader.Next();
        if (openFaceCorners >= 0 && LooksLikeCorner(reader.Token())) {
            ++openFaceCorners;  // never a keyword: nothing below would take it
            continue;
        }
        closeFace();
        if (reader.Is("mtllib")) {
            faceLosses.namesMaterialFile = true;
            reader.Next();
            if (FAILED(LoadMtl(reader.Token(), &materials))) return E_FAIL;
        } else if (reader.Is("v")) {
            ++positionTotal;
        } else if (reader.Is("vn")) {
            ++normalTotal;
        } else if (reader.Is("vt")) {
            ++texcoordTotal;
        } else if (reader.Is("f")) {
            ++faceTotal;
            openFaceCorners = 0;
        }
    }
    closeFace();
    if (!ByteSizeFits(positionTotal, sizeof(MeshVertex)) ||
        !ByteSizeFits(normalTotal, sizeof(D3DXVECTOR3)) ||
        !ByteSizeFits(texcoordTotal, sizeof(D3DXVECTOR2)) ||
        !ByteSizeFits(faceTotal, 3 * sizeof(INT)))
        return E_FAIL;
    vertices = NewZeroed<MeshVertex>(positionTotal);
    positions = NewZeroed<D3DXVECTOR3>(positionTotal);
    normals = NewZeroed<D3DXVECTOR3>(normalTotal);
    texcoords = NewZeroed<D3DXVECTOR2>(texcoordTotal);
    if (!vertices || !positions || !normals || !texcoords) return E_FAIL;
    vertexCount = static_cast<UINT>(positionTotal);
    faceCount = static_cast<UINT>(faceTotal);
    normalCount = static_cast<UINT>(normalTotal);
    texcoordCount = static_cast<UINT>(texcoordTotal);

    // Pass 2: positions, normals and texture coordinates in file order. An entry whose numbers
    // do not all scan fails the load.
    reader.Rewind();
    uint32_t nextPosition = 0, nextNormal = 0, nextTexcoord = 0;
    while (!reader.AtEnd()) {
        reader.Next();
        float values[3];
        if (reader.Is("v")) {
            if (nextPosition >= vertexCount || reader.ScanFloats(values, 3) != 3) return E_FAIL;
            positions[nextPosition++] = D3DXVECTOR3(values[0], values[1], values[2]);
        } else if (reader.Is("vn")) {
            if (nextNormal >= normalCount || reader.ScanFloats(values, 3) != 3) return E_FAIL;
            normals[nextNormal++] = D3DXVECTOR3(values[0], values[1], values[2]);
        } else if (reader.Is("vt")) {
            if (nextTexcoord >= texcoordCount || reader.ScanFloats(values, 2) != 2) return E_FAIL;
            // Both components negated.
            texcoords[nextTexcoord++] = D3DXVECTOR2(-values[0], -values[1]);
        }
    }

    indexBuffers = NewZeroed<ID3D11Buffer*>(materialCount);
    faceIndices = NewZeroed<INT*>(materialCount);
    std::unique_ptr<INT[]> faceScratch(NewZeroed<INT>(faceTotal * 3));
    if (!indexBuffers || !faceIndices || !faceScratch) return E_FAIL;

    // Which material names the faces reach is the same in every face pass: the first one
    // counts the faces under no name and under names no material has.
    auto isMaterialName = [&](const char* name) {
        for (UINT m = 0; m < materialCount; ++m) {
            if (std::strcmp(name, materials[m].name) == 0) return true;
        }
        return false;
    };
    bool afterUsemtl = false, nameKnown = false;
    std::set<std::string> unknownNames;

    // Pass 3, once per material: the faces under every "usemtl" naming it, in file order.
    for (UINT k = 0; k < materialCount; ++k) {
        Material& material = materials[k];
        const bool textured = material.textureView != nullptr;
        reader.Rewind();
        UINT faces = 0;
        bool active = false;
        uint64_t positionsSeen = 0, normalsSeen = 0, texcoordsSeen = 0;  // for relative indices
        while (!reader.AtEnd()) {
            reader.Next();
            if (reader.Is("v")) {
                ++positionsSeen;
            } else if (reader.Is("vn")) {
                ++normalsSeen;
            } else if (reader.Is("vt")) {
                ++texcoordsSeen;
            } else if (reader.Is("usemtl")) {
                reader.Next();
                active = std::strcmp(reader.Token(), material.name) == 0;
                if (k == 0) {
                    afterUsemtl = true;
                    nameKnown = isMaterialName(reader.Token());
                    if (!nameKnown && unknownNames.insert(reader.Token()).second &&
                        unknownNames.size() == 1)
                        std::strcpy(faceLosses.firstUnknownName, reader.Token());
                }
            } else if (reader.Is("f") && !active) {
                if (k == 0 && !nameKnown)
                    ++(afterUsemtl ? faceLosses.underUnknownName : faceLosses.beforeFirstUsemtl);
            } else if (reader.Is("f")) {
                if (faces >= faceCount) return E_FAIL;
                // Corner c: position p[c], texture coordinate t[c] (textured form), normal n[c].
                int p[3], t[3] = {1, 1, 1}, n[3];
                if (textured) {
                    int read[9];
                    if (reader.ScanTexturedCorners(read) != 9) return E_FAIL;
                    for (int c = 0; c < 3; ++c) {
                        p[c] = read[3 * c];
                        t[c] = read[3 * c + 1];
                        n[c] = read[3 * c + 2];
                    }
                } else {
                    int read[6];
                    if (reader.ScanUntexturedCorners(read) != 6) return E_FAIL;
                    for (int c = 0; c < 3; ++c) {
                        p[c] = read[2 * c];
                        n[c] = read[2 * c + 1];
                    }
                }
                uint32_t pi[3], ti[3] = {}, ni[3];
                for (int c = 0; c < 3; ++c) {
                    if (!ResolveIndex(p[c], positionsSeen, vertexCount, &pi[c]) ||
                        !ResolveIndex(n[c], normalsSeen, normalCount, &ni[c]) ||
                        (textured && !ResolveIndex(t[c], texcoordsSeen, texcoordCount, &ti[c])))
                        return E_FAIL;
                }
                for (int c = 0; c < 3; ++c) faceScratch[3 * faces + c] = static_cast<INT>(pi[c]);
                ++faces;
                // One vertex per position: a corner overwrites what earlier corners wrote there.
                for (int c = 0; c < 3; ++c) {
                    MeshVertex& vertex = vertices[pi[c]];
                    vertex.position = positions[pi[c]];
                    vertex.normal = normals[ni[c]];
                    if (textured) vertex.texcoord = texcoords[ti[c]];
                }
            }
        }
        if (faces == 0) continue;  // table entries stay null, face count 0

        // 32-bit indices, three per triangle, in the corner order of the file.
        D3D11_BUFFER_DESC indexDesc = {};
        indexDesc.ByteWidth = faces * 3 * sizeof(INT);
        indexDesc.Usage = D3D11_USAGE_DEFAULT;
        indexDesc.BindFlags = D3D11_BIND_INDEX_BUFFER;
        D3D11_SUBRESOURCE_DATA indexData = {};
        indexData.pSysMem = faceScratch.get();
        if (FAILED(device->CreateBuffer(&indexDesc, &indexData, &indexBuffers[k]))) {
            indexBuffers[k] = nullptr;
            return E_FAIL;
        }
        material.faceCount = faces;
        faceIndices[k] = new (std::nothrow) INT[faces * 3];
        if (!faceIndices[k]) return E_FAIL;
        std::memcpy(faceIndices[k], faceScratch.get(), faces * 3 * sizeof(INT));
    }
    faceScratch.reset();
    reader.Close();
    faceLosses.unknownNames = static_cast<UINT>(unknownNames.size());
    faceLosses.withoutMaterial =
        materialCount == 0 ? faceCount : faceLosses.beforeFirstUsemtl + faceLosses.underUnknownName;

    D3D11_BUFFER_DESC vertexDesc = {};
    vertexDesc.ByteWidth = vertexCount * sizeof(MeshVertex);
    vertexDesc.Usage = D3D11_USAGE_DEFAULT;
    vertexDesc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    D3D11_SUBRESOURCE_DATA vertexData = {};
    vertexData.pSysMem = vertices;
    if (FAILED(device->CreateBuffer(&vertexDesc, &vertexData, &vertexBuffer))) {
        vertexBuffer = nullptr;
        return E_FAIL;
    }

    // Linear and wrapping, top mip level only. A sampler that cannot be made is not a failure.
    D3D11_SAMPLER_DESC samplerDesc = {};
    samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    samplerDesc.AddressU = D3D11_TEXTURE_ADDRESS_WRAP;
    samplerDesc.AddressV = D3D11_TEXTURE_ADDRESS_WRAP;
    samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
    if (FAILED(device->CreateSamplerState(&samplerDesc, &sampler))) sampler = nullptr;

    // Only the radius is kept; a failure leaves it as it was.
    D3DXVECTOR3 centre;
    FLOAT enclosing = 0.0f;
    if (SUCCEEDED(D3DXComputeBoundingSphere(positions, vertexCount, sizeof(D3DXVECTOR3), &centre,
                                            &enclosing)))
        radius = enclosing;
    return S_OK;
}
