#pragma once
// The one names rule: which paths of the update list may be written below the game folder, and
// which name the "self" entry may carry. The launcher refuses what it says; the publisher
// refuses the same, so a published list never holds a name a launcher turns away.
#include <string>

// Why a list path ("\" or "/" between folders, as Windows takes both) may not be written below
// the game folder; "" when it may. Refused:
// - empty, absolute ("\x", "/x"), a colon anywhere (drives, alternate streams);
// - a control character (a NUL cuts the name short in the Win32 call) or DEL anywhere;
// - "|" (the list's field separator) or a leading blank (the list reader trims lines);
// - a name of the run's own files at the top (OwnFiles in data/WorkingNames.h), any case;
// - a component that is empty, only dots and blanks ("..", "...", ". "), or ends with a dot or
//   a blank (Windows drops those, so "a." would be "a");
// - a component that is a Windows device name (IsWindowsDeviceName);
// - a component that ends in a reserved working-name suffix or begins with the reserved prefix
//   (data/WorkingNames.h), any case.
std::string ListPathProblem(const std::string& path);
bool IsSafeListPath(const std::string& path);

// Why path is one of the run's own files at the top of the game folder ("is the name of the
// launcher's log") or has a component with a reserved ending or beginning; "" when it is none.
// ListPathProblem refuses all of these.
std::string ReservedNameProblem(const std::string& path);

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, CLOCK$, COM0-9 and LPT0-9 (also with the superscript
// digits 1, 2 and 3 of the system code page), in any case, with or without an extension and
// with blanks before it: Windows opens the device for every one of these.
bool IsWindowsDeviceName(const std::string& component);

// Why name may not be the "self" entry, the launcher's own program; "" when it may. On top of
// the list path rule it must be a bare file name that a batch file can carry: no folder, no
// double quote and none of cmd's special characters & < > ^ %.
std::string SelfNameProblem(const std::string& name);
bool IsSafeSelfName(const std::string& name);
