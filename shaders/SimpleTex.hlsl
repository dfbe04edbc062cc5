// Quad shaders: draw the display texture over the whole viewport, upright.
// The vertices are already in clip space; texcoord (0, 0) is the texture's top-left texel.

Texture2D displayTexture : register(t0);
SamplerState displaySampler : register(s0);

struct QuadInput {
    float3 position : POSITION;
    float2 texcoord : TEXCOORD0;
};

struct QuadOutput {
    float4 position : SV_POSITION;
    float2 texcoord : TEXCOORD0;
};

QuadOutput VS(QuadInput input) {
    QuadOutput output;
    output.position = float4(input.position, 1.0);
    output.texcoord = input.texcoord;
    return output;
}

float4 PS(QuadOutput input) : SV_TARGET {
    return displayTexture.Sample(displaySampler, input.texcoord);
}
