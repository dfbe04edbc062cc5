// Raster shaders of a model: a lit, optionally textured surface. Each model compiles them at
// start-up; the window shows only the ray-traced image, so nothing draws with them yet.

cbuffer ModelTransforms : register(b0)   // 160 bytes
{
    float4x4 worldViewProjection;
    float4x4 world;
    float4 lightDirection;   // towards the light, world space
    float4 eyePosition;
};

cbuffer MaterialColours : register(b1)   // 48 bytes
{
    float4 ambient;
    float4 diffuse;
    float4 specular;          // w: 1 when the material has a texture
};

Texture2D diffuseTexture : register(t0);
SamplerState diffuseSampler : register(s0);

struct VertexIn
{
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 texcoord : TEXCOORD;
};

struct VertexOut
{
    float4 position : SV_POSITION;
    float3 worldNormal : NORMAL;
    float3 worldPosition : POSITION1;
    float2 texcoord : TEXCOORD;
};

VertexOut VS(VertexIn input)
{
    VertexOut output;
    output.position = mul(float4(input.position, 1.0), worldViewProjection);
    output.worldPosition = mul(float4(input.position, 1.0), world).xyz;
    output.worldNormal = mul(float4(input.normal, 0.0), world).xyz;
    output.texcoord = input.texcoord;
    return output;
}

float4 PS(VertexOut input) : SV_TARGET
{
    float3 n = normalize(input.worldNormal);
    float3 l = normalize(lightDirection.xyz);
    float3 v = normalize(eyePosition.xyz - input.worldPosition);
    float3 h = normalize(l + v);
    float4 base = diffuse;
    if (specular.w > 0.5)
        base *= diffuseTexture.Sample(diffuseSampler, input.texcoord);
    float lit = saturate(dot(n, l));
    float shine = pow(saturate(dot(n, h)), 32.0);
    return float4(ambient.rgb * base.rgb + base.rgb * lit + specular.rgb * shine, base.a);
}
