// Placeholder until the D3DX helpers land.
