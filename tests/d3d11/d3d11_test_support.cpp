// Device fixture and helpers for the Direct3D stand-in tests.
#include "d3d11_test_support.h"

#include "tests/support/buffer_read_back.h"

#include <fstream>
#include <unistd.h>

namespace gw::test {

// Gives each test a device, an immediate context and a scratch folder that becomes the working
// directory, and takes them down again afterwards. Buffers and views are created on that device
// and returned in owning pointers, while kernels are written to the scratch folder, compiled from
// there and turned into shaders. The run helpers chain these steps: make an output buffer, bind,
// dispatch, read back. All of it relies on set-up having succeeded, since the helpers use the
// device and context unchecked.
void DeviceTest::SetUp() {
    previous_ = std::filesystem::current_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id plus test name keeps concurrent runs apart, for example
    // glintwork-d3d11-4242-ComputeTest-UnboundSlotsReadZero.
    std::string leaf = "glintwork-d3d11-" + std::to_string(::getpid()) + "-" +
                       info->test_suite_name() + "-" + info->name();
    for (char& c : leaf)
        if (c == '/') c = '_';  // parameterised test names contain slashes
    scratch_ = std::filesystem::temp_directory_path() / leaf;
    std::filesystem::create_directories(scratch_);
    std::filesystem::current_path(scratch_);

    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    ID3D11Device* d = nullptr;
    ID3D11DeviceContext* c = nullptr;
    HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                   D3D11_SDK_VERSION, &d, nullptr, &c);
    // A failure here returns with device and context still null; googletest then skips the test
    // body but still calls TearDown.
    ASSERT_EQ(hr, S_OK);
    device = ComPtr<ID3D11Device>::Adopt(d);
    context = ComPtr<ID3D11DeviceContext>::Adopt(c);
}

void DeviceTest::TearDown() {
    // Members of derived fixtures, such as out_ in RunawayKernelTest, are destroyed only after
    // TearDown, so they outlast these two references.
    context.reset();
    device.reset();
    // Leave the folder before deleting it, or the process would be left in a directory that no
    // longer exists.
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    // The error_code overload keeps a failed clean-up from throwing and failing the test.
    std::filesystem::remove_all(scratch_, ignored);
}

ComPtr<ID3D11Buffer> DeviceTest::MakeBuffer(UINT byteWidth, D3D11_USAGE usage, UINT bindFlags,
                                            UINT cpuAccess, UINT miscFlags, UINT stride,
                                            const void* initialData) {
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = byteWidth;
    desc.Usage = usage;
    desc.BindFlags = bindFlags;
    desc.CPUAccessFlags = cpuAccess;
    desc.MiscFlags = miscFlags;
    desc.StructureByteStride = stride;
    D3D11_SUBRESOURCE_DATA data{};
    data.pSysMem = initialData;
    ID3D11Buffer* buffer = nullptr;
    // No initial data means a null pointer argument, not a descriptor whose pSysMem is null.
    HRESULT hr = device->CreateBuffer(&desc, initialData ? &data : nullptr, &buffer);
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void.
    EXPECT_EQ(hr, S_OK) << "ByteWidth " << byteWidth << " usage " << usage;
    return ComPtr<ID3D11Buffer>::Adopt(buffer);
}

// The size is stride times count: 13 records of 28 bytes make 364 bytes.
ComPtr<ID3D11Buffer> DeviceTest::MakeStructured(UINT stride, UINT count, const void* data) {
    return MakeBuffer(stride * count, D3D11_USAGE_DEFAULT,
                      D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS, 0,
                      D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, stride, data);
}

// Direct3D wants constant buffer sizes in multiples of 16. CPU write access is what lets
// WriteDynamic map the buffer.
ComPtr<ID3D11Buffer> DeviceTest::MakeDynamicConstants(UINT byteWidth) {
    return MakeBuffer(byteWidth, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER,
                      D3D11_CPU_ACCESS_WRITE);
}

// first and count are elements, not bytes: first 4, count 4 over 4-byte elements covers bytes 16
// to 31, and the kernel's index 0 is element 4.
ComPtr<ID3D11ShaderResourceView> DeviceTest::MakeSrv(ID3D11Buffer* buffer, UINT first, UINT count) {
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    // Structured views carry no format; the element size comes from the buffer's
    // StructureByteStride.
    desc.Format = DXGI_FORMAT_UNKNOWN;
    desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
    desc.BufferEx.FirstElement = first;
    desc.BufferEx.NumElements = count;
    ID3D11ShaderResourceView* view = nullptr;
    EXPECT_EQ(device->CreateShaderResourceView(buffer, &desc, &view), S_OK);
    return ComPtr<ID3D11ShaderResourceView>::Adopt(view);
}

ComPtr<ID3D11UnorderedAccessView> DeviceTest::MakeUav(ID3D11Buffer* buffer, UINT first,
                                                      UINT count) {
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
    desc.Format = DXGI_FORMAT_UNKNOWN;
    desc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    desc.Buffer.FirstElement = first;
    desc.Buffer.NumElements = count;
    ID3D11UnorderedAccessView* view = nullptr;
    EXPECT_EQ(device->CreateUnorderedAccessView(buffer, &desc, &view), S_OK);
    return ComPtr<ID3D11UnorderedAccessView>::Adopt(view);
}

std::vector<uint8_t> DeviceTest::ReadBack(ID3D11Buffer* buffer) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!gw::test_support::ReadBufferBytes(device.get(), context.get(), buffer, &bytes, &error)) {
        // The test is marked failed but continues, so callers check the size before indexing the
        // result.
        ADD_FAILURE() << error;
    }
    return bytes;
}

void DeviceTest::WriteDynamic(ID3D11Buffer* buffer, const void* data, size_t size) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Discard leaves the old contents undefined, so write every byte the kernel reads. A failed
    // ASSERT leaves only this function, not the calling test.
    ASSERT_EQ(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    ASSERT_GE(mapped.RowPitch, size);
    std::memcpy(mapped.pData, data, size);
    context->Unmap(buffer, 0);
}

ComPtr<ID3D11ComputeShader> DeviceTest::CompileKernel(const std::string& source,
                                                      const std::string& name, UINT flags,
                                                      const char* profile) {
    // The temporary stream closes at the end of this statement, so the source is on disk before
    // the compiler opens it.
    std::ofstream(name) << source;
    // Widens char by char, which is correct for ASCII names only.
    std::wstring wideName(name.begin(), name.end());
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    HRESULT hr = D3DX11CompileFromFileW(wideName.c_str(), nullptr, nullptr, "CS", profile, flags, 0,
                                        nullptr, &code, &errors, nullptr);
    // Copied out before the blob that owns the characters is released.
    std::string text = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    if (errors) errors->Release();
    EXPECT_EQ(hr, S_OK) << profile << ": " << text;
    // The empty result lets the caller's ASSERT_TRUE stop the test.
    if (FAILED(hr) || !code) return {};
    ID3D11ComputeShader* shader = nullptr;
    EXPECT_EQ(device->CreateComputeShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr,
                                          &shader),
              S_OK);
    code->Release();
    return ComPtr<ID3D11ComputeShader>::Adopt(shader);
}

std::vector<uint32_t> DeviceTest::RunKernel(ID3D11ComputeShader* cs, UINT count, UINT groups,
                                            std::initializer_list<ID3D11ShaderResourceView*> views,
                                            ID3D11Buffer* constants) {
    ComPtr<ID3D11Buffer> out = MakeStructured(4, count);
    ComPtr<ID3D11UnorderedAccessView> outView = MakeUav(out.get(), 0, count);
    context->CSSetShader(cs, nullptr, 0);
    std::vector<ID3D11ShaderResourceView*> bound(views);
    if (!bound.empty()) context->CSSetShaderResources(0, UINT(bound.size()), bound.data());
    // Without constants, b0 keeps whatever an earlier call bound, and the same goes for the views
    // when none are given.
    if (constants) context->CSSetConstantBuffers(0, 1, &constants);
    ID3D11UnorderedAccessView* u = outView.get();
    context->CSSetUnorderedAccessViews(0, 1, &u, nullptr);
    context->Dispatch(groups, 1, 1);
    return ReadBackAs<uint32_t>(out.get());
}

std::vector<uint32_t> DeviceTest::RunKernelOnWords(ID3D11ComputeShader* cs,
                                                   const std::vector<uint32_t>& input, UINT count,
                                                   UINT groups, ID3D11Buffer* constants) {
    // input must not be empty, as Direct3D has no zero-sized buffers. The buffer and view live
    // until RunKernel has read the results back.
    ComPtr<ID3D11Buffer> in = MakeStructured(4, UINT(input.size()), input.data());
    ComPtr<ID3D11ShaderResourceView> inView = MakeSrv(in.get(), 0, UINT(input.size()));
    return RunKernel(cs, count, groups, {inView.get()}, constants);
}

}  // namespace gw::test
