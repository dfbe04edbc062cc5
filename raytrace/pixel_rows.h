// Copying the kernel's image into a mapped texture whose rows may be padded.
#pragma once

#include <windows.h>

// Writes `height` rows of `width` words from `words` (row after row, no gaps) to
// `destination`, advancing by `rowPitch` bytes (taken in whole words) per row. The bytes of
// each row past `width` words, and everything after the last row, are left as they are.
void CopyPixelRows(const UINT* words, int width, int height, void* destination, UINT rowPitch);
