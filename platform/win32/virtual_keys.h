// SDL key codes to Windows virtual-key codes.
#pragma once

namespace gw::win32 {

// Windows virtual-key code of an SDL key code, or 0 when the key has none.
int VirtualKeyOfSdlKey(int sdlKey);

}  // namespace gw::win32
