// Stands in for the updater in the self-update test. Started as the old build it runs an
// update from the base URL in "selftest-url.txt" and then waits to be stopped; started as the
// new build (its file ends with NewBuildMark) it records that it ran and ends.
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "update/run/GetFilesThr.h"
#include "tests/support/QueuedMailbox.h"
#include "update/view/UpdateView.h"

namespace {

const char NewBuildMark[] = "TORVANE-SELFTEST-NEW-BUILD";

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteWhole(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Every step as a line of the log, so a failed test can show how far the old build got.
class LogView : public UpdateView {
public:
    explicit LogView(std::string path) : path_(std::move(path)) {}
    void ShowStatus(const std::string& status) override { Log("ShowStatus(" + status + ")"); }
    void SetGaugeMax(int32_t, int32_t) override {}
    void SetFileProgress(int32_t) override {}
    void SetTotalProgress(int32_t) override {}
    void UpdateRevision(const std::string& revision) override { Log("UpdateRevision(" + revision + ")"); }
    void LockButtons() override { Log("LockButtons()"); }
    void UnlockButtons() override { Log("UnlockButtons()"); }

private:
    void Log(const std::string& line) {
        std::ofstream out(path_, std::ios::binary | std::ios::app);
        out << line << "\r\n";
    }
    std::string path_;
};

}  // namespace

int main() {
    char own[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, own, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 2;
    const std::string program(own, length);
    const std::string folder = program.substr(0, program.find_last_of('\\') + 1);

    const std::string self = ReadWhole(program);
    const std::string mark = NewBuildMark;
    if (self.size() >= mark.size() && self.compare(self.size() - mark.size(), mark.size(), mark) == 0) {
        WriteWhole(folder + "selftest-new-ran.txt", "the new build ran");
        return 0;
    }

    LogView view(folder + "selftest-old.log");
    QueuedMailbox mailbox;
    GFilesThread run(view, mailbox);
    run.BaseUrl = ReadWhole(folder + "selftest-url.txt");
    run.Execute();  // the mailbox belongs to this thread, so the steps run right here
    WriteWhole(folder + "selftest-old-finished.txt", run.Status + "|" + run.FatalError);

    // Update.bat stops this process within moments; still running after a minute means it did not.
    Sleep(60000);
    WriteWhole(folder + "selftest-old-not-stopped.txt", "taskkill never came");
    return 1;
}
