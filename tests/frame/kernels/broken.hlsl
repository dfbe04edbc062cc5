// Test kernel with a syntax error on line 6.
RWStructuredBuffer<uint> output : register(u0);

[numthreads(1, 1, 1)]
void CS(uint3 group : SV_GroupID) {
    output[group.x] = 1u +;
}
