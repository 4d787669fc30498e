#pragma once
// Windows calls our window procedures from C: an exception must not unwind through it. Every
// procedure runs its body through Guarded, which turns a failure into a message box.
#include <windows.h>

#include <exception>
#include <string>

// Shows the error the way the program reports every failure of an event handler.
void ShowErrorBox(HWND owner, const std::string& message);

template <class Body>
LRESULT Guarded(HWND hwnd, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        ShowErrorBox(hwnd, e.what());
    } catch (...) {
        ShowErrorBox(hwnd, "Unknown error");
    }
    return 0;
}
