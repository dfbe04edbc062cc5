// Structured buffers that the kernel reads: the buffer with its contents, then its view.
#include "raytrace/structured_buffer.h"

HRESULT CreateStructuredBuffer(ID3D11Device* device, const void* elements, UINT count, UINT stride,
                               ID3D11Buffer** buffer, ID3D11ShaderResourceView** view) {
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = count * stride;
    desc.Usage = D3D11_USAGE_DEFAULT;
    // Unordered access too, although only shader-resource views are made.
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
    desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    desc.StructureByteStride = stride;
    D3D11_SUBRESOURCE_DATA data = {};
    data.pSysMem = elements;
    if (FAILED(device->CreateBuffer(&desc, &data, buffer))) {
        *buffer = nullptr;
        return E_FAIL;
    }

    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc = {};
    viewDesc.Format = DXGI_FORMAT_UNKNOWN;
    viewDesc.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
    viewDesc.BufferEx.FirstElement = 0;
    viewDesc.BufferEx.NumElements = count;
    if (FAILED(device->CreateShaderResourceView(*buffer, &viewDesc, view))) {
        *view = nullptr;
        return E_FAIL;
    }
    return S_OK;
}
