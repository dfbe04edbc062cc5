// Fixed frame metrics of an overlapped window, the one place they are defined.
// A window made with a caption and a sizing frame keeps an 8-pixel border on the left, right
// and bottom, and a 31-pixel band on top (border plus caption), so an outer 300 by 300 window
// has a client area of 284 by 261. The SDL window is created with the client size; the frame
// is only bookkeeping, drawn by whatever window manager there is.
#pragma once

#include <windows.h>

namespace gw::win32 {

inline constexpr int kFrameBorder = 8;
inline constexpr int kCaptionBand = 31;  // top border included

struct ClientSize {
    int width;
    int height;
};

// Client size of a window of the given outer size and style; never negative.
inline ClientSize ClientFromOuter(int outerWidth, int outerHeight, DWORD style) {
    bool framed = (style & (WS_CAPTION | WS_THICKFRAME)) != 0;
    int w = framed ? outerWidth - 2 * kFrameBorder : outerWidth;
    int h = framed ? outerHeight - kCaptionBand - kFrameBorder : outerHeight;
    return {w > 0 ? w : 0, h > 0 ? h : 0};
}

// Top-left corner of the client area on the screen for a window placed at (x, y).
inline POINT ClientOrigin(int x, int y, DWORD style) {
    bool framed = (style & (WS_CAPTION | WS_THICKFRAME)) != 0;
    return framed ? POINT{x + kFrameBorder, y + kCaptionBand} : POINT{x, y};
}

}  // namespace gw::win32
