// SDL key codes to Windows virtual-key codes: letters and digits are their upper-case ASCII
// codes, the named keys their Windows values.
#include <SDL.h>

#include <windows.h>

#include "virtual_keys.h"

namespace gw::win32 {

// Letters, digits and function keys are mapped by their offset within a run of consecutive codes,
// the other known keys one by one.
int VirtualKeyOfSdlKey(int sdlKey) {
    // SDL's letter codes are lower-case ASCII: SDLK_c gives 'A' + 2, which is 'C'.
    if (sdlKey >= SDLK_a && sdlKey <= SDLK_z) return 'A' + (sdlKey - SDLK_a);
    if (sdlKey >= SDLK_0 && sdlKey <= SDLK_9) return '0' + (sdlKey - SDLK_0);
    if (sdlKey >= SDLK_F1 && sdlKey <= SDLK_F12) return VK_F1 + (sdlKey - SDLK_F1);
    switch (sdlKey) {
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return VK_RETURN;
        case SDLK_BACKSPACE:
            return VK_BACK;
        case SDLK_TAB:
            return VK_TAB;
        case SDLK_SPACE:
            return VK_SPACE;
        case SDLK_LEFT:
            return VK_LEFT;
        case SDLK_UP:
            return VK_UP;
        case SDLK_RIGHT:
            return VK_RIGHT;
        case SDLK_DOWN:
            return VK_DOWN;
        // Left and right modifiers share one code, so the result does not tell the sides apart.
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return VK_SHIFT;
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return VK_CONTROL;
        case SDLK_LALT:
        case SDLK_RALT:
            return VK_MENU;
        // Keypad digits end here too, as their SDL codes lie outside SDLK_0 to SDLK_9.
        default:
            return 0;
    }
}

}  // namespace gw::win32
