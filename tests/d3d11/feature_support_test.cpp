// CheckFeatureSupport as a feature level 11.0 device answers it: threading emulated by the
// runtime (the device is used from one thread), doubles as the Vulkan device has them, compute
// with raw and structured buffers on 4.x profiles; wrong sizes and unknown features refused.
#include "d3d11_test_support.h"

namespace gw::test {
namespace {

using FeatureSupportTest = DeviceTest;

TEST_F(FeatureSupportTest, AnswersForAFeatureLevel11Device) {
    D3D11_FEATURE_DATA_THREADING threading{TRUE, TRUE};
    ASSERT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_THREADING, &threading, sizeof threading),
              S_OK);
    EXPECT_EQ(threading.DriverConcurrentCreates, FALSE);
    EXPECT_EQ(threading.DriverCommandLists, FALSE);

    D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS options{FALSE};
    ASSERT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS, &options,
                                          sizeof options),
              S_OK);
    EXPECT_EQ(options.ComputeShaders_Plus_RawAndStructuredBuffers_Via_Shader_4_x, TRUE);

    // Lavapipe computes in double precision; a device without shaderFloat64 would say FALSE.
    D3D11_FEATURE_DATA_DOUBLES doubles{FALSE};
    ASSERT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_DOUBLES, &doubles, sizeof doubles), S_OK);
    EXPECT_EQ(doubles.DoublePrecisionFloatShaderOps, TRUE);
}

TEST_F(FeatureSupportTest, RefusesWrongSizesAndUnknownFeatures) {
    struct Case {
        const char* what;
        D3D11_FEATURE feature;
        UINT size;
    };
    const Case cases[] = {
        {"threading, a size too small", D3D11_FEATURE_THREADING, sizeof(BOOL)},
        {"threading, a size too large", D3D11_FEATURE_THREADING, 3 * sizeof(BOOL)},
        {"doubles, a size too large", D3D11_FEATURE_DOUBLES, 2 * sizeof(BOOL)},
        {"10.x options, no size", D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS, 0},
        {"an unknown feature", D3D11_FEATURE(99), sizeof(BOOL)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BOOL data[4] = {7, 7, 7, 7};
        EXPECT_EQ(device->CheckFeatureSupport(c.feature, data, c.size), E_INVALIDARG);
        EXPECT_EQ(data[0], 7);  // nothing written
    }
    EXPECT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_DOUBLES, nullptr, sizeof(BOOL)),
              E_INVALIDARG);
}

}  // namespace
}  // namespace gw::test
