// Placeholder until the shader container lands.
#include "shader/shader_blob.h"
