// Shows one real message box with a Japanese text and exits with what MessageBoxW returned,
// for the script that checks the box under a display.
#include <windows.h>

int main() { return MessageBoxW(nullptr, L"メッシュ作成失敗", nullptr, MB_OK); }
