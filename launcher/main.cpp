// The launcher program: the main window first (it builds the settings), then the hidden
// settings dialog, then the message loop until the main window closes.
#include <windows.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "launcher/BuiltInConfig.h"
#include "launcher/Frm2.h"
#include "launcher/UnitMain.h"
#include "ui/Application.h"
#include "ui/Guarded.h"
#include "update/run/GetFilesThr.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    try {
        TApplication application;
        TFMain& fMain = application.CreateForm<TFMain>();
        for (int i = 1; i < __argc; ++i)
            fMain.SelfUpdated = fMain.SelfUpdated || std::string(__argv[i]) == TFMain::SelfUpdatedFlag;
        // The taskbar shows the main window's text: the application's title.
        SetWindowTextA(fMain.Handle(), "Torvane");
        TForm1& form1 = application.CreateForm<TForm1>(fMain);
        fMain.Form1 = &form1;
        const int exitCode = application.Run();
        // Before the windows go: closing waited for a run still going to stop and clean up;
        // one that did not stop in time ends with the process, it must not outlive the window
        // and the mailbox it reports to.
        ExitProcess(static_cast<UINT>(exitCode));
    } catch (const std::exception& e) {
        ShowErrorBox(nullptr, e.what());
    }
    return 1;
}
