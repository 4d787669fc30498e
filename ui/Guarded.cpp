#include "ui/Guarded.h"

void ShowErrorBox(HWND owner, const std::string& message) {
    // A dead owner (the window is being destroyed) must not swallow the box.
    if (owner && !IsWindow(owner))
        owner = nullptr;
    MessageBoxA(owner, message.c_str(), "Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}
