// glslang's process set-up and stages (see the header).
#include "d3dx/glslang_process.h"

#include <mutex>

namespace gw::d3dx {

// Lets concurrent callers share one glslang set-up, late ones waiting until it has finished, and
// picks the glslang language for a shader stage.
void InitializeGlslangOnce() {
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

EShLanguage GlslangLanguageOf(shader::Stage stage) {
    switch (stage) {
        case shader::Stage::Vertex:
            return EShLangVertex;
        case shader::Stage::Pixel:
            return EShLangFragment;
        // Left to the final return, which also answers for a value outside the enumerators.
        case shader::Stage::Compute:
            break;
    }
    return EShLangCompute;
}

}  // namespace gw::d3dx
