#include "ui/Application.h"

TApplication::~TApplication() {
    // Later forms may refer to earlier ones (a dialog centred over the main form).
    while (!forms_.empty())
        forms_.pop_back();
}

int TApplication::Run() {
    if (TForm* main = MainForm())
        main->Show();
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}

void TApplication::ProcessMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
