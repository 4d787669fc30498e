#pragma once
// Which paths of the update list may be written below the game folder.
#include <string>

// False for a path that could reach outside the game folder or name a device: empty, absolute
// ("\x", "/x"), with a colon (drives, alternate streams), with a ".." component, or with a
// component that is a Windows device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, any case, with
// or without an extension). Both "\" and "/" separate components, as they do on Windows.
bool IsSafeListPath(const std::string& path);

// The same test for one component of such a path.
bool IsWindowsDeviceName(const std::string& component);
