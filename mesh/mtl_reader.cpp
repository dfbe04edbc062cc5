// The material file of a model: one record per "newmtl", with its colours and its texture.
// Read twice: once to count the records, once to fill them.
#include <d3dx11.h>

#include <cstring>
#include <new>

#include "mesh/array_sizes.h"
#include "mesh/mesh_model.h"
#include "mesh/token_reader.h"

using gw::mesh::TokenReader;

HRESULT MeshModel::LoadMtl(const char* fileName, Material** materialsOut) {
    TokenReader reader(TokenReader::Width::Material);
    if (!reader.Open(fileName)) return E_FAIL;

    // One colour value for the whole file: numbers that an entry fails to give keep the values of
    // the previous colour entry, of whatever material and kind.
    D3DXVECTOR4 colour(0.0f, 0.0f, 0.0f, 1.0f);

    // A later material file replaces the materials of an earlier one.
    delete[] * materialsOut;
    *materialsOut = nullptr;
    materialCount = 0;

    uint64_t count = 0;
    while (!reader.AtEnd()) {
        reader.Next();
        if (reader.Is("newmtl")) ++count;
    }
    if (!gw::mesh::ByteSizeFits(count, sizeof(Material))) return E_FAIL;

    Material* records = new (std::nothrow) Material[count];
    if (!records) return E_FAIL;
    // Handed over at once, so that the model owns the records also when a texture fails below.
    *materialsOut = records;
    materialCount = static_cast<UINT>(count);

    reader.Rewind();
    Material* current = nullptr;  // no record before the first "newmtl"
    UINT next = 0;
    while (!reader.AtEnd()) {
        reader.Next();
        if (reader.Is("newmtl")) {
            // The first pass counted every "newmtl"; a second look can only find as many.
            if (next >= materialCount) return E_FAIL;
            current = &records[next++];
            reader.Next();
            static_assert(sizeof(current->name) ==
                          static_cast<size_t>(TokenReader::Width::Material));
            std::memcpy(current->name, reader.Token(), std::strlen(reader.Token()) + 1);
        } else if (reader.Is("Ka") || reader.Is("Kd") || reader.Is("Ks")) {
            if (!current) continue;  // colours before the first "newmtl" have no record
            D3DXVECTOR4* target = reader.Is("Ka")   ? &current->ambient
                                  : reader.Is("Kd") ? &current->diffuse
                                                    : &current->specular;
            float rgb[3] = {colour.x, colour.y, colour.z};
            reader.ScanFloats(rgb, 3);  // components not read keep their earlier values
            colour.x = rgb[0];
            colour.y = rgb[1];
            colour.z = rgb[2];
            *target = colour;
        } else if (reader.Is("map_Kd")) {
            if (!current) continue;
            static_assert(sizeof(current->textureFile) == 110);
            if (std::fscanf(reader.File(), "%109s", current->textureFile) != 1) return E_FAIL;
            if (current
                    ->textureView) {  // a second "map_Kd" of the same material replaces the first
                current->textureView->Release();
                current->textureView = nullptr;
            }
            if (FAILED(D3DX11CreateShaderResourceViewFromFileA(device, current->textureFile,
                                                               nullptr, nullptr,
                                                               &current->textureView, nullptr)))
                return E_FAIL;
        }
    }
    return S_OK;
}
