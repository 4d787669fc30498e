#include <string>

#include "data/Misc.h"
#include "platform/File.h"
#include "platform/Files.h"

// The batch runs under cmd, so its folder separator is always "\". The program name is quoted
// everywhere it appears: a name with a blank must neither stop the wrong process nor delete the
// old program and then fail to rename the new one.
void WriteUpdateBatch(const std::string& name, unsigned long processId) {
    const std::string dir = platform::CurrentDirectory();
    // cmd expands %...% even inside quotes; "%%" is its literal "%". The name has none.
    const std::string batchDir = ReplaceAll(dir, "%", "%%");
    const std::string quotedName = "\"" + name + "\"";
    const bool haveNew = platform::FileExists(dir + platform::PathSeparator + name + ".New");

    std::string text;
    auto line = [&text](const std::string& s) { text += s + "\r\n"; };
    line("@echo off");
    // By its id: a launcher of the same name in another game folder goes on running.
    line("taskkill /PID " + std::to_string(processId) + " /F");
    // About two seconds for the stopped process to let go of its program file.
    line("ping 127.0.0.1 -n 3 > nul");
    if (haveNew) {
        // The stopped run never got to remove its list.
        line("del \"" + batchDir + "\\files.lst\"");
        line("del \"" + batchDir + "\\" + name + "\"");
        line("rename \"" + name + ".New\" " + quotedName);
    }
    // The flag tells the new program that it was just swapped in (the launcher's SelfUpdatedFlag).
    line("start \"\" " + quotedName + " --self-updated");
    line("del \"Update.bat\"");

    platform::File batch(dir + platform::PathSeparator + "Update.bat", platform::File::Mode::CreateTruncate);
    batch.Write(text.data(), text.size());
    batch.Close();
}
