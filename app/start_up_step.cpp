// One stderr line per failed start-up step.
#include "app/start_up_step.h"

#include <cstdio>

HRESULT StartUpStepFailed(const char* stage, const char* step) {
    std::fprintf(stderr, "%s: %s failed\n", stage, step);
    return E_FAIL;
}
