// Test kernel: each pixel's primary-ray direction as a colour. Red grows left to right,
// green top to bottom, blue is 255 where z is the constant 5. One group per pixel.
cbuffer FrameConstants : register(b0) {
    float4 model0Position;  // xyz
    float4 model0Radius;    // x
    float4x4 model0World;
    float4x4 model0WorldInverse;
    float4 model1Position;
    float4 model1Radius;
    float4x4 model1World;
    float4x4 model1WorldInverse;
    float4x4 viewInverse;
    float3 zeroVector;
    float3 sceneVector;     // starts a new register: offset 400
    int width;              // shares it: offset 412
};

StructuredBuffer<float3> rays : register(t0);
RWStructuredBuffer<uint> output : register(u0);

[numthreads(1, 1, 1)]
void CS(uint3 group : SV_GroupID) {
    uint index = group.y * uint(width) + group.x;
    float3 d = rays[index];
    uint r = uint(floor((d.x + 1.0) * 127.5 + 0.5));
    uint g = uint(floor((1.0 - d.y) * 127.5 + 0.5));
    uint b = d.z == 5.0 ? 255u : 0u;
    output[index] = r | (g << 8) | (b << 16) | (255u << 24);
}
