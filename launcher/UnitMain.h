#pragma once
// The main window: the skin, the news page, two gauges, the status line and five picture
// buttons. It is the view of every update run: the worker's steps arrive here through the
// window's mailbox, the status line and the gauges as their latest state a few dozen times a
// second, the other steps while the worker waits.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "data/Misc.h"
#include "launcher/WebBrowserHost.h"
#include "ui/Form.h"
#include "ui/Gauge.h"
#include "ui/Image.h"
#include "ui/ImgBtn.h"
#include "ui/Label.h"
#include "ui/Panel.h"
#include "ui/SurfaceDrag.h"
#include "ui/Timer.h"
#include "ui/WindowMailbox.h"
#include "update/view/UpdateView.h"

class GFilesThread;
class RunEnded;
class TForm1;

class TFMain : public TForm, public UpdateView {
public:
    using SettingsSource = std::function<TStringList()>;

    // settingsSource fills Settings in FormCreate: the built-in list unless a test says otherwise.
    explicit TFMain(SettingsSource settingsSource = nullptr);
    ~TFMain() override;

    // Started by the self-update's batch (SelfUpdatedFlag): the first run says so when it has
    // nothing else to say. Set before the window shows.
    bool SelfUpdated = false;
    static constexpr const char* SelfUpdatedFlag = "--self-updated";
    // The last line of a run that found nothing to download.
    static constexpr const char* UpToDate = "The game files are up to date";
    static constexpr const char* UpdatedUpToDate = "Launcher updated, the game files are up to date";

    // The settings list, from FormCreate to FormClose; null outside that time.
    std::unique_ptr<TStringList> Settings;
    // The settings dialog, made after this window (it reads Settings when it is created).
    TForm1* Form1 = nullptr;

    // The controls, in creation order: later ones lie on top.
    TImage Image1;
    TGauge Gauge1;
    TGauge Gauge2;
    TLabel Label1;
    TLabel Label2;
    TLabel Label3;
    // Under the gauges: why a run ended on "Update Failed", in a few words.
    TLabel Label4;
    TImgBtn ImgBtn1;
    TImgBtn ImgBtn2;
    TImgBtn ImgBtn3;
    TImgBtn ImgBtn4;
    TImage Image2;
    TImage Image3;
    TImage Image4;
    TImgBtn ImgBtn5;
    TPanel Panel1;
    // Null when the system could not provide the browser: the launcher goes on without news.
    std::unique_ptr<WebBrowserHost> WebBrowser1;
    TTimer Timer1;

    // Event handlers.
    void FormCreate();
    void Timer1Timer();
    void WebBrowser1NavigateComplete2(const std::string& url);
    void ImgBtn1Click();
    void ImgBtn2Click();
    void ImgBtn3Click();
    void ImgBtn4Click();
    void ImgBtn5Click();
    void FormClose();
    void FormMouseDown(TMouseButton button, int x, int y);
    void FormMouseMove(int x, int y);
    void FormMouseUp(TMouseButton button, int x, int y);

    // The worker's steps.
    void ShowStatus(const std::string& status) override;
    void SetGaugeMax(int32_t gaugeSel, int32_t value) override;
    void SetFileProgress(int32_t value) override;
    void SetTotalProgress(int32_t value) override;
    // The run reports the list's revision; the window does not keep it.
    void UpdateRevision(const std::string& revision) override;
    void LockButtons() override;
    void UnlockButtons() override;
    void ShowReason(const std::string& reason) override;

    Mailbox& WorkerMailbox() { return mailbox_; }

    // How long closing waits for a run still going to stop and discard its working files before
    // the window goes anyway (the process then ends with the run).
    std::chrono::milliseconds CloseWait{3000};

private:
    // Clears the status line and starts a worker that frees itself when its run ends.
    void StartRun(bool forceFull);
    // Asks a run still going to stop and waits for it, at most CloseWait.
    void StopRun();

    SettingsSource settingsSource_;
    // The status the running (or last) run showed last, and whether it is a Full Check.
    std::string lastStatus_;
    bool runFull_ = false;
    // The last run was a Full Check that ended well: every listed file is as the server has it,
    // and another Full Check would restore nothing.
    bool checkedFull_ = false;
    bool firstRun_ = true;
    // The run still going: set on the main thread when it starts, cleared by its OnTerminate.
    GFilesThread* run_ = nullptr;
    std::shared_ptr<RunEnded> runEnded_;
    WindowMailbox mailbox_;
    SurfaceDrag drag_;
};
