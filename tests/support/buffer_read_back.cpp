// Buffer -> fresh staging buffer -> READ map -> bytes.
#include "tests/support/buffer_read_back.h"

namespace gw::test_support {

// Reads a GPU buffer from the CPU by copying it whole into a short-lived staging buffer and
// mapping that, so the source needs no CPU access flag of its own. The output is emptied first and
// filled only after a successful map.
bool ReadBufferBytes(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Buffer* buffer,
                     std::vector<uint8_t>* bytes, std::string* error) {
    bytes->clear();
    D3D11_BUFFER_DESC desc{};
    buffer->GetDesc(&desc);
    // Built from zero rather than copied from the source's description, because a staging buffer
    // may carry no bind flags.
    D3D11_BUFFER_DESC stagingDesc{};
    stagingDesc.ByteWidth = desc.ByteWidth;
    stagingDesc.Usage = D3D11_USAGE_STAGING;
    stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Buffer* staging = nullptr;
    if (FAILED(device->CreateBuffer(&stagingDesc, nullptr, &staging))) {
        *error = "no staging buffer of " + std::to_string(desc.ByteWidth) + " bytes";
        return false;
    }
    context->CopyResource(staging, buffer);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    const bool read = SUCCEEDED(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped));
    if (read) {
        const auto* data = static_cast<const uint8_t*>(mapped.pData);
        bytes->assign(data, data + desc.ByteWidth);
        context->Unmap(staging, 0);
    } else {
        *error = "staging buffer not mapped for reading";
    }
    // Both map outcomes come through here, so a failed map does not leak the staging buffer.
    staging->Release();
    return read;
}

}  // namespace gw::test_support
