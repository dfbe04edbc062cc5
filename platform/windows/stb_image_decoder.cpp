// The image decoder behind texture files in the Windows build: Debian's stb_image header with
// its implementation compiled here (the Linux build links Debian's libstb instead).
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
