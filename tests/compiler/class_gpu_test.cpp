// Interfaces and classes run on the device against the same shading on the CPU: methods in
// and out of their class, a class inheriting a class (its members read, its methods called,
// one overridden) and an interface inheriting an interface, and interface parameters and
// locals bound to a class at compile time; a derived class read from a constant buffer as the
// application lays it out, by a shader made with a class linkage, and what the linkage answers.
#include <d3dcompiler.h>

#include "tests/d3d11/d3d11_test_support.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

namespace gw::test {
namespace {

using Vec = std::array<float, 3>;

Vec Mul(Vec a, Vec b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2]}; }
Vec Scale(Vec a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec Add(Vec a, Vec b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
// The CPU side of the shader's max(dot(n, dir), 0): a normal turned away from the light gives 0,
// not a negative value.
float Facing(Vec n, Vec dir) {
    return std::max(n[0] * dir[0] + n[1] * dir[1] + n[2] * dir[2], 0.0f);
}

class ClassGpuTest : public DeviceTest {};

// The words a kernel wrote, read as the floats it stored.
std::vector<float> AsFloats(const std::vector<uint32_t>& words) {
    std::vector<float> floats(words.size());
    // An empty vector's data() may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (!words.empty()) std::memcpy(floats.data(), words.data(), words.size() * 4);
    return floats;
}

// Each of the 16 normals gives seven results of three floats, and the CPU loop works out the same
// seven from the light constants set in CS. Changing a colour, direction or power in the shader
// means changing its twin below.
TEST_F(ClassGpuTest, LightsOfFourClassesShadeAsOnTheCpu) {
    // One group of 16 threads covers the normals, one per thread. Component c of result k for
    // normal i is written to (i * 7 + k) * 3 + c, so normal 2, result 4, component 1 is float 55;
    // the check at the end reads with the same formula.
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
interface ILight {
    float3 Shade(float3 n);
};
interface IScaled : ILight {
    float Strength();
};
class Ambient : ILight {
    float3 colour;
    float3 Shade(float3 n) { return colour; }
};
class Sun : IScaled {
    float3 dir;
    float power;
    float Strength();
    float3 Shade(float3 n);
    float3 Raw(float3 n) { return max(dot(n, this.dir), 0).xxx; }
};
float Sun::Strength() { return power; }
float3 Sun::Shade(float3 n) { return Raw(n) * Strength(); }

// Reads the base's members, calls its method, overrides Shade.
class Dimmed : Sun {
    float dim;
    float3 Shade(float3 n) { return Raw(n) * this.power * dim; }
};
class Tinted : Ambient {
    float3 tint;
    float3 Shade(float3 n) { return colour * tint; }
};

float3 Light(ILight l, float3 n) { return l.Shade(n); }
float3 Both(ILight a, IScaled b, float3 n) {
    ILight second = b;
    return a.Shade(n) + second.Shade(n) * b.Strength();
}

StructuredBuffer<float3> normals : register(t0);
RWStructuredBuffer<float> shaded : register(u0);

[numthreads(16, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    const float3 n = normals[id.x];
    Sun sun;
    sun.dir = float3(0, 0, 1);
    sun.power = 2;
    Dimmed dimmed;
    dimmed.dir = float3(0, 1, 0);
    dimmed.power = 3;
    dimmed.dim = 0.5;
    Ambient sky;
    sky.colour = float3(0.1, 0.2, 0.3);
    Tinted tinted;
    tinted.colour = float3(1, 2, 3);
    tinted.tint = float3(0.5, 0.25, 2);
    ILight chosen = dimmed;
    ILight later;
    later = sky;
    float3 r[7];
    r[0] = sun.Shade(n);
    r[1] = Light(dimmed, n);
    r[2] = Light(sky, n);
    r[3] = Light(tinted, n);
    r[4] = Both(tinted, sun, n);
    r[5] = Both(sky, dimmed, n) + chosen.Shade(n) + dimmed.Raw(n);
    r[6] = later.Shade(n) * dimmed.Strength();
    for (uint k = 0; k < 7; ++k) {
        shaded[(id.x * 7 + k) * 3 + 0] = r[k].x;
        shaded[(id.x * 7 + k) * 3 + 1] = r[k].y;
        shaded[(id.x * 7 + k) * 3 + 2] = r[k].z;
    }
}
)");
    ASSERT_TRUE(cs);
    std::vector<float> normals(16 * 3);
    // The fixed seed repeats the same normals from run to run. Components between -1 and 1 give
    // lights both in front of and behind the surface, so the clamp to 0 is exercised too. The
    // normals are not unit length, which the shading does not need.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (float& v : normals) v = unit(random);
    // The stride of 12 bytes is one float3, so the 48 floats are 16 elements.
    ComPtr<ID3D11Buffer> in = MakeStructured(12, 16, normals.data());
    ComPtr<ID3D11ShaderResourceView> inView = MakeSrv(in.get(), 0, 16);
    const std::vector<float> got = AsFloats(RunKernel(cs.get(), 16 * 7 * 3, 1, {inView.get()}));
    ASSERT_EQ(got.size(), normals.size() * 7);

    const Vec sunDir{0, 0, 1}, dimmedDir{0, 1, 0}, sky{0.1f, 0.2f, 0.3f};
    const Vec tinted = Mul({1, 2, 3}, {0.5f, 0.25f, 2});
    for (size_t i = 0; i < 16; ++i) {
        const Vec n{normals[i * 3], normals[i * 3 + 1], normals[i * 3 + 2]};
        const Vec sun = Scale({1, 1, 1}, Facing(n, sunDir) * 2);
        const Vec dimmedRaw = Scale({1, 1, 1}, Facing(n, dimmedDir));
        const Vec dimmed = Scale(dimmedRaw, 3 * 0.5f);
        // Results 4 to 6 show which method was called. Dimmed overrides Shade but inherits
        // Strength, which returns power, 3, and not 3 * 0.5. In result 5, a raw facing of 0.4
        // makes dimmed 0.6, so the red component is 0.1 + 0.6 * 3 + 0.6 + 0.4 = 2.9. In result 4
        // the sun's power of 2 counts twice, once in Shade and once through Strength.
        const std::array<Vec, 7> expected{
            sun,
            dimmed,
            sky,
            tinted,
            Add(tinted, Scale(sun, 2)),
            Add(Add(Add(sky, Scale(dimmed, 3)), dimmed), dimmedRaw),
            Scale(sky, 3),
        };
        for (size_t k = 0; k < 7; ++k) {
            for (size_t c = 0; c < 3; ++c) {
                // The tolerance leaves room for the device and the CPU rounding products and sums
                // differently.
                EXPECT_NEAR(got[(i * 7 + k) * 3 + c], expected[k][c], 1e-5f)
                    << "normal " << i << ", result " << k << ", component " << c;
            }
        }
    }
}

TEST_F(ClassGpuTest, DerivedClassInAConstantBufferRunsWithAClassLinkage) {
    // The base class's members come first: dir in c0.xyz, power in c0.w, dim in c1.x.
    const char* source = R"(
interface ILight { float3 Shade(float3 n); };
class Sun : ILight {
    float3 dir;
    float power;
    float3 Shade(float3 n) { return max(dot(n, dir), 0) * power; }
};
class Dimmed : Sun {
    float dim;
    float3 Shade(float3 n) { return max(dot(n, dir), 0) * power * dim; }
};
cbuffer Scene : register(b0) { Dimmed light; };
RWStructuredBuffer<float> shaded : register(u0);
[numthreads(1, 1, 1)]
void CS() {
    ILight l = light;
    shaded[0] = l.Shade(float3(0, 0, 2)).x;
    shaded[1] = light.power;
    shaded[2] = light.dim;
}
)";
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    ASSERT_EQ(D3DCompile(source, std::strlen(source), "linked.hlsl", nullptr, nullptr, "CS",
                         "cs_5_0", 0, 0, &code, &errors),
              S_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    ComPtr<ID3D10Blob> blob = ComPtr<ID3D10Blob>::Adopt(code);
    // A successful compile may still return a blob with warnings, so this is released whenever it
    // is set. The text is read only in the assertion above, before the release.
    if (errors) errors->Release();

    ID3D11ClassLinkage* raw = nullptr;
    ASSERT_EQ(device->CreateClassLinkage(&raw), S_OK);
    ComPtr<ID3D11ClassLinkage> linkage = ComPtr<ID3D11ClassLinkage>::Adopt(raw);
    EXPECT_EQ(device->CreateClassLinkage(nullptr), E_INVALIDARG);
    // No shader has an interface chosen at run time, so the linkage knows no instance.
    ID3D11ClassInstance* instance = reinterpret_cast<ID3D11ClassInstance*>(linkage.get());
    // The out pointer starts as the linkage's address, merely something non-null, so the null
    // check below shows that the refusal cleared it. It has to be set again before the second
    // call, because the first one leaves it null.
    EXPECT_EQ(linkage->GetClassInstance("light", 0, &instance), E_INVALIDARG);
    EXPECT_EQ(instance, nullptr);
    instance = reinterpret_cast<ID3D11ClassInstance*>(linkage.get());
    EXPECT_EQ(linkage->CreateClassInstance("Dimmed", 0, 0, 0, 0, &instance), E_INVALIDARG);
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(linkage->GetClassInstance(nullptr, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(linkage->CreateClassInstance(nullptr, 0, 0, 0, 0, nullptr), E_INVALIDARG);
    ID3D11Device* owner = nullptr;
    // GetDevice hands back a counted reference, as COM getters do, so it is released after the
    // comparison.
    linkage->GetDevice(&owner);
    EXPECT_EQ(owner, device.get());
    if (owner) owner->Release();

    ID3D11ComputeShader* made = nullptr;
    ASSERT_EQ(device->CreateComputeShader(blob->GetBufferPointer(), blob->GetBufferSize(),
                                          linkage.get(), &made),
              S_OK);
    ComPtr<ID3D11ComputeShader> cs = ComPtr<ID3D11ComputeShader>::Adopt(made);
    // Laid out as the comment in the source says: direction (0, 0.6, 0.8), power 3, then dim 0.25
    // in the second register. The three zeros pad the buffer to 32 bytes, since the size of a
    // constant buffer must be a multiple of 16.
    const float constants[8] = {0, 0.6f, 0.8f, 3, 0.25f, 0, 0, 0};
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = sizeof(constants);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    D3D11_SUBRESOURCE_DATA data{constants, 0, 0};
    ID3D11Buffer* cb = nullptr;
    ASSERT_EQ(device->CreateBuffer(&desc, &data, &cb), S_OK);
    ComPtr<ID3D11Buffer> scene = ComPtr<ID3D11Buffer>::Adopt(cb);
    const std::vector<float> got = AsFloats(RunKernel(cs.get(), 3, 1, {}, scene.get()));
    ASSERT_EQ(got.size(), 3u);
    // The kernel passes (0, 0, 2), so the dot product is 1.6, times power 3 is 4.8, times dim is
    // 1.2. The base class's Shade would stop at 4.8, so the value also tells which override ran.
    EXPECT_NEAR(got[0], 2 * 0.8f * 3 * 0.25f, 1e-6f);
    // Power and dim are copied without arithmetic and have exact float forms, so they are compared
    // exactly.
    EXPECT_EQ(got[1], 3.0f);
    EXPECT_EQ(got[2], 0.25f);
}

}  // namespace
}  // namespace gw::test
