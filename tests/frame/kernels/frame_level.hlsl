// Test kernel: red = round((x of the second model's recorded position + 1) * 100), so every
// frame whose constants were written shows a new level (80, 81, 82, ...).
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

RWStructuredBuffer<uint> output : register(u0);

[numthreads(1, 1, 1)]
void CS(uint3 group : SV_GroupID) {
    uint level = uint(floor((model1Position.x + 1.0) * 100.0 + 0.5));
    output[group.y * uint(width) + group.x] = level | (255u << 24);
}
