// Test kernel that compiles with a warning: the profile in the register binding is ignored.
RWStructuredBuffer<uint> output : register(cs_5_0, u0);

[numthreads(1, 1, 1)]
void CS(uint3 group : SV_GroupID) {
    output[group.x] = 0xff00ff00u;
}
