// A material record starts all zero and owns its texture view.
#include "mesh/material.h"

#include <cstring>

Material::Material() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

Material::~Material() {
    if (textureView) {
        textureView->Release();
        textureView = nullptr;
    }
}
