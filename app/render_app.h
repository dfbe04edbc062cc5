// The one application record and the operations of its start-up and frame.
// Fields in their fixed order; every Direct3D pointer holds one reference.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <d3dx10math.h>

struct MeshModel;

struct RenderApp {
    HWND mainWindow;
    int width;   // client-area size read once at start-up
    int height;
    D3DXVECTOR3 rayOrigin;
    D3DXVECTOR3 eye;
    D3DXVECTOR3 sceneVector;
    ID3D11Device* device;
    ID3D11DeviceContext* context;
    IDXGISwapChain* swapChain;
    ID3D11RenderTargetView* renderTargetView;
    ID3D11DepthStencilView* depthStencilView;
    ID3D11Texture2D* depthTexture;
    ID3D11InputLayout* quadLayout;
    ID3D11VertexShader* quadVertexShader;
    ID3D11PixelShader* quadPixelShader;
    ID3D11Buffer* quadVertexBuffer;
    ID3D11SamplerState* quadSampler;
    ID3D11Texture2D* displayTexture;
    ID3D11ShaderResourceView* displayView;
    MeshModel* models[2];
    ID3D11ComputeShader* rayKernel;
    ID3D11Buffer* rayBuffer;
    ID3D11ShaderResourceView* rayView;
    ID3D11Buffer* triangleVertexBuffer;
    ID3D11ShaderResourceView* triangleVertexView;
    ID3D11Buffer* faceBuffer;
    ID3D11ShaderResourceView* faceView;
    ID3D11Buffer* outputBuffer;
    ID3D11UnorderedAccessView* outputView;
    ID3D11Buffer* frameConstantBuffer;

    RenderApp();

    // Start-up stages, run in this order by InitDevice; each returns S_OK or E_FAIL.
    HRESULT CreateDeviceAndTargets();   // present/device_setup.cpp
    HRESULT CreateDisplaySurface();     // present/display_surface.cpp
    HRESULT CreateRayKernelBuffers();   // raytrace/kernel_buffers.cpp
    HRESULT CreateSceneBuffers();       // raytrace/scene_buffers.cpp

    // One frame, stages in order.
    void RenderFrame();                                 // app/render_frame.cpp
    void BuildViewMatrix(D3DXMATRIX* view) const;       // raytrace/frame_constants.cpp
    void BindQuadShaders();                             // present/display_surface.cpp
    void SelectRayKernel();                             // raytrace/frame_dispatch.cpp
    void UpdateFrameConstants(const D3DXMATRIX& view);  // raytrace/frame_constants.cpp
    void DispatchRayKernel();                           // raytrace/frame_dispatch.cpp
    void ReadBackToDisplay();                           // raytrace/frame_dispatch.cpp
    void DrawDisplayAndPresent();                       // present/display_surface.cpp

    void ReleaseAll();  // app/release_all.cpp
};

extern RenderApp* theApp;

HRESULT InitWindow(HINSTANCE instance);
HRESULT InitDevice();
void MessageLoop();
LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
