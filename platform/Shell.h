#pragma once
// Shell operations: on whole folders, and handing a web address to the user's browser.
#include <string>

namespace platform {

// Removes the folder with everything in it, read-only files included, silently and without
// the recycle bin. true when the whole tree is gone.
bool DeleteTree(const std::string& path);

// Opens url (UTF-8) in the user's default browser, without waiting for it. Only http and https
// addresses are handed on: anything else could name a program or a file to open. false when
// refused or when the system could not open it.
bool OpenInDefaultBrowser(const std::string& url);

}  // namespace platform
