// The model's own raster objects: MESH.hlsl's vertex and pixel shaders, the input layout of
// MeshVertex and two dynamic constant buffers. Made at load time and never drawn with.
#include <d3dx11.h>

#include "mesh/mesh_model.h"

namespace {

// Compiles one entry point of MESH.hlsl; the compiler's diagnostic text is never shown.
ID3D10Blob* CompileMeshEntry(const char* entry, const char* profile) {
    ID3D10Blob* code = nullptr;
    ID3D10Blob* diagnostics = nullptr;
    // The file name is relative to the current directory. A missing file and a compile error both
    // end as null, so callers cannot tell them apart.
    const HRESULT hr = D3DX11CompileFromFileW(L"MESH.hlsl", nullptr, nullptr, entry, profile, 0, 0,
                                              nullptr, &code, &diagnostics, nullptr);
    // The blob may hold warnings even on success, so it is released before the result is looked
    // at.
    if (diagnostics) diagnostics->Release();
    if (FAILED(hr)) {
        if (code) code->Release();
        return nullptr;
    }
    return code;
}

// The width must be a multiple of 16, as Direct3D 11 demands of constant buffers: 160 is ten
// float4 registers, 48 is three. No initial data is given, so the contents are undefined until the
// CPU writes them.
HRESULT CreateDynamicConstantBuffer(ID3D11Device* device, UINT byteWidth, ID3D11Buffer** out) {
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = byteWidth;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    return device->CreateBuffer(&desc, nullptr, out);
}

}  // namespace

// Needs `device`, so Attach must have run. The first failure ends the sequence, and objects made
// before it stay in their fields for ReleaseResources to free. Layout and constant buffer failures
// show no message here; Init still shows its own.
HRESULT MeshModel::CreateShaders() {
    ID3D10Blob* vertexCode = CompileMeshEntry("VS", "vs_4_0");
    if (!vertexCode) {
        MessageBoxW(nullptr, L"hlsl読み込み失敗", nullptr, MB_OK);
        return E_FAIL;
    }
    if (FAILED(device->CreateVertexShader(vertexCode->GetBufferPointer(),
                                          vertexCode->GetBufferSize(), nullptr, &vertexShader))) {
        vertexShader = nullptr;
        vertexCode->Release();
        MessageBoxW(nullptr, L"バーテックスシェーダー作成失敗", nullptr, MB_OK);
        return E_FAIL;
    }

    // MeshVertex as the vertex shader reads it: position, normal, texture coordinate.
    const D3D11_INPUT_ELEMENT_DESC layout[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    // The layout is checked against the input signature in the vertex shader's bytecode, so that
    // blob has to live until this call. Offsets 12 and 24 follow three and six floats, and the
    // last two floats end at 32, the size of MeshVertex.
    const HRESULT layoutResult = device->CreateInputLayout(
        layout, 3, vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(), &inputLayout);
    vertexCode->Release();
    if (FAILED(layoutResult)) {
        inputLayout = nullptr;
        return E_FAIL;
    }

    ID3D10Blob* pixelCode = CompileMeshEntry("PS", "ps_4_0");
    if (!pixelCode) {
        MessageBoxW(nullptr, L"hlsl読み込み失敗", nullptr, MB_OK);
        return E_FAIL;
    }
    const HRESULT pixelResult = device->CreatePixelShader(
        pixelCode->GetBufferPointer(), pixelCode->GetBufferSize(), nullptr, &pixelShader);
    // Released before the result is tested, so both outcomes free the bytecode; the created shader
    // does not need it.
    pixelCode->Release();
    if (FAILED(pixelResult)) {
        pixelShader = nullptr;
        MessageBoxW(nullptr, L"ピクセルシェーダー作成失敗", nullptr, MB_OK);
        return E_FAIL;
    }

    if (FAILED(CreateDynamicConstantBuffer(device, 160, &constantBufferA))) {
        constantBufferA = nullptr;
        return E_FAIL;
    }
    if (FAILED(CreateDynamicConstantBuffer(device, 48, &constantBufferB))) {
        constantBufferB = nullptr;
        return E_FAIL;
    }
    return S_OK;
}
