#include "launcher/UnitMain.h"

#include "data/Misc.h"
#include "data/ShownText.h"
#include "launcher/BuiltInConfig.h"
#include "launcher/Frm2.h"
#include "launcher/Settings.h"
#include "launcher/Shortcut.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "resources/Artwork.h"
#include "ui/Guarded.h"
#include "ui/Picture.h"
#include "ui/SentMessages.h"
#include "ui/Shape.h"
#include "update/run/GetFilesThr.h"

namespace {

void SetButtonPictures(TImgBtn& button, const artwork::ButtonArt& art) {
    button.SetPic(TPicture::FromResource(art.normal));
    button.SetPicUp(TPicture::FromResource(art.hover));
    button.SetPicDown(TPicture::FromResource(art.down));
}

void SetHiddenImage(TImage& image, const char* picture) {
    image.SetPicture(TPicture::FromResource(picture));
    image.SetVisible(false);
}

// The news frame: the browser's border lies 2 pixels outside the panel on every side.
const RECT WebBrowserBounds = {-2, -2, -2 + 778, -2 + 443};

// Whether the operator lets the news page run its scripts; the page gets them only over https
// (MakeNewsPage).
bool NewsScriptsAsked() { return BuiltInNewsScripts(); }

}  // namespace

TFMain::TFMain(SettingsSource settingsSource)
    : TForm("FormMain", 800, 599),
      Image1(*this),
      Gauge1(*this),
      Gauge2(*this),
      Label1(*this),
      Label2(*this),
      Label3(*this),
      Label4(*this),
      ImgBtn1(*this),
      ImgBtn2(*this),
      ImgBtn3(*this),
      ImgBtn4(*this),
      Image2(*this),
      Image3(*this),
      Image4(*this),
      ImgBtn5(*this),
      Panel1(*this),
      settingsSource_(settingsSource ? std::move(settingsSource) : SettingsSource([] { return MakeSettings(); })),
      drag_(*this) {
    SetPosition(TPosition::DesktopCenter);

    Image1.SetBounds(0, 0, 800, 599);
    SetHiddenImage(Image1, artwork::MainSkin);

    Gauge1.SetBounds(127, 531, 430, 5);
    Gauge1.SetBackColor(RGB(0, 0, 0));
    Gauge1.SetForeColor(RGB(0x3E, 0x5B, 0x96));
    Gauge1.SetProgress(0);
    Gauge2.SetBounds(127, 546, 430, 5);
    Gauge2.SetBackColor(RGB(0, 0, 0));
    Gauge2.SetForeColor(RGB(0x8E, 0x41, 0x49));
    Gauge2.SetProgress(0);

    // Wide enough for the wider faces a system without "MS Sans Serif" gives the form.
    Label1.SetBounds(41, 526, 85, 13);
    Label1.SetCaption("File Download");
    Label1.SetFontColor(RGB(0x85, 0x9D, 0xB3));
    Label2.SetBounds(41, 540, 85, 13);
    Label2.SetCaption("Total Progress");
    Label2.SetFontColor(RGB(0x85, 0x9D, 0xB3));
    Label3.SetBounds(128, 512, 429, 13);
    Label3.SetAlignment(TAlignment::taCenter);
    Label3.SetCaption("... Loading ...");
    Label3.SetFontColor(RGB(0x5E, 0x7F, 0x8F));
    // Between the total gauge and the status box's lower edge; a red of the skin's own.
    Label4.SetBounds(128, 553, 429, 13);
    Label4.SetAlignment(TAlignment::taCenter);
    Label4.SetFontColor(RGB(0xC0, 0x70, 0x78));

    ImgBtn1.SetBounds(686, 485, 96, 99);
    SetButtonPictures(ImgBtn1, artwork::Start);
    ImgBtn2.SetBounds(575, 506, 101, 27);
    SetButtonPictures(ImgBtn2, artwork::FullCheck);
    ImgBtn3.SetBounds(575, 535, 101, 27);
    SetButtonPictures(ImgBtn3, artwork::Cancel);
    ImgBtn4.SetBounds(768, 15, 20, 20);
    SetButtonPictures(ImgBtn4, artwork::Close);

    Image2.SetBounds(7, 36, 6, 444);
    SetHiddenImage(Image2, artwork::FrameLeft);
    Image3.SetBounds(13, 36, 779, 7);
    SetHiddenImage(Image3, artwork::FrameTop);
    Image4.SetBounds(784, 43, 8, 444);
    SetHiddenImage(Image4, artwork::FrameRight);

    ImgBtn5.SetBounds(715, 18, 52, 15);
    SetButtonPictures(ImgBtn5, artwork::Settings);

    Panel1.SetBounds(12, 42, 774, 439);
    Panel1.SetVisible(false);
    try {
        WebBrowser1 = std::make_unique<WebBrowserHost>(
            Panel1.Handle(), WebBrowserBounds, [this](const std::string& url) {
                // Called from inside the control: report here, nothing may unwind into it.
                Guarded(Handle(), [&] {
                    WebBrowser1NavigateComplete2(url);
                    return LRESULT{0};
                });
            });
    } catch (const std::exception&) {
        WebBrowser1.reset();  // no browser on this system: the updater works without the news
    }

    Timer1.SetInterval(1000);
    Timer1.OnTimer = [this] { Timer1Timer(); };

    OnCreate = [this] {
        // A failure here is reported like any handler's; the window still opens.
        Guarded(Handle(), [this] {
            FormCreate();
            return LRESULT{0};
        });
    };
    OnClose = [this] { FormClose(); };
    OnMouseDown = [this](TMouseButton button, int x, int y) { FormMouseDown(button, x, y); };
    OnMouseMove = [this](int x, int y) { FormMouseMove(x, y); };
    OnMouseUp = [this](TMouseButton button, int x, int y) { FormMouseUp(button, x, y); };
    ImgBtn1.OnClick = [this] { ImgBtn1Click(); };
    ImgBtn2.OnClick = [this] { ImgBtn2Click(); };
    ImgBtn3.OnClick = [this] { ImgBtn3Click(); };
    ImgBtn4.OnClick = [this] { ImgBtn4Click(); };
    ImgBtn5.OnClick = [this] { ImgBtn5Click(); };
}

TFMain::~TFMain() {
    // Steps of a worker still running go nowhere once the window is gone.
    mailbox_.Close();
}

void TFMain::FormCreate() {
    Settings = std::make_unique<TStringList>(settingsSource_());
    MakeDesktopShortcut(*Settings);
    ApplySkin(*this, Image1.Picture());
}

void TFMain::Timer1Timer() {
    Timer1.SetEnabled(false);
    if (WebBrowser1)
        WebBrowser1->Open(MakeNewsPage(Settings->at(Setting::NewsUrl), NewsScriptsAsked()));
    StartRun(false);
}

void TFMain::WebBrowser1NavigateComplete2(const std::string&) {
    Panel1.SetVisible(true);
    Image2.SetVisible(true);
    Image3.SetVisible(true);
    Image4.SetVisible(true);
}

void TFMain::ImgBtn1Click() {
    const std::string game = Settings->at(Setting::GameDir) + Settings->at(Setting::GameExe);
    // No game and no window would look like a game that crashed: the window stays, with the
    // way to get the program back. Right after a Full Check that ended well another one would
    // change nothing: the player is told what is left instead.
    if (!platform::FileExists(game))
        throw platform::IoError("The game program " + game + " is missing.\n\n" +
                                (checkedFull_ ? "The Full Check that just ran does not restore it: the server's update "
                                                "list does not name it."
                                              : "Press Full Check to restore the game files."));
    if (!RunProgram(game))
        throw platform::IoError("The game program " + game + " cannot be started.\n\n" +
                                (checkedFull_ ? "The Full Check that just ran found every game file as the server has "
                                                "it: the program itself does not start on this system."
                                              : "Press Full Check to restore the game files."));
    Close();
}

void TFMain::ImgBtn2Click() { StartRun(true); }

void TFMain::ImgBtn3Click() { Close(); }

void TFMain::ImgBtn4Click() { Close(); }

void TFMain::ImgBtn5Click() {
    SetEnabled(false);
    if (Form1)
        Form1->Show();
}

void TFMain::FormClose() {
    // Closed within the first second: the automatic run must not start without its settings.
    Timer1.SetEnabled(false);
    // Gone from the screen at once; the run may take a moment to clean up behind it.
    Hide();
    StopRun();
    Settings.reset();
}

void TFMain::StopRun() {
    if (run_)
        run_->Terminate();  // still there: it frees itself only after its OnTerminate has run here
    run_ = nullptr;
    // Its steps now fail instead of running: the run unwinds, discarding what it ran ahead.
    mailbox_.Close();
    if (std::shared_ptr<RunEnded> ended = std::move(runEnded_))
        WaitHandlingSentMessages([&] { return ended->WaitFor(std::chrono::milliseconds(0)); }, CloseWait);
}

void TFMain::FormMouseDown(TMouseButton, int x, int y) { drag_.MouseDown(x, y); }

void TFMain::FormMouseMove(int x, int y) { drag_.MouseMove(x, y); }

void TFMain::FormMouseUp(TMouseButton, int, int) { drag_.MouseUp(); }

// A status may quote a server's text or a list's path: shown escaped, never raw. An empty one
// (the list came in, nothing left to do) leaves the line as it is: it is never blank.
void TFMain::ShowStatus(const std::string& status) {
    lastStatus_ = status;
    if (!status.empty())
        Label3.SetCaption(ShownText(status));
}

void TFMain::ShowReason(const std::string& reason) { Label4.SetCaption(ShownText(reason)); }

void TFMain::SetGaugeMax(int32_t gaugeSel, int32_t value) {
    if (gaugeSel == 0)
        Gauge1.SetMaxValue(value);
    else if (gaugeSel == 1)
        Gauge2.SetMaxValue(value);
}

void TFMain::SetFileProgress(int32_t value) { Gauge1.SetProgress(value); }

void TFMain::SetTotalProgress(int32_t value) { Gauge2.SetProgress(value); }

void TFMain::UpdateRevision(const std::string&) {}

void TFMain::LockButtons() {
    ImgBtn1.SetVisible(false);
    ImgBtn2.SetVisible(false);
    ImgBtn5.SetEnabled(false);
}

void TFMain::UnlockButtons() {
    // The run's last step: one that ended with nothing to say found nothing to download.
    if (lastStatus_.empty())
        Label3.SetCaption(SelfUpdated && firstRun_ ? UpdatedUpToDate : UpToDate);
    checkedFull_ = runFull_ && lastStatus_ != GFilesThread::UpdateFailed;
    firstRun_ = false;
    ImgBtn1.SetVisible(true);
    ImgBtn2.SetVisible(true);
    ImgBtn5.SetEnabled(true);
}

void TFMain::StartRun(bool forceFull) {
    // The status line keeps the last run's words until this run's first step replaces them.
    Label4.SetCaption("");
    runFull_ = forceFull;
    checkedFull_ = false;
    auto worker = std::make_unique<GFilesThread>(*this, mailbox_);
    worker->FreeOnTerminate = true;
    worker->BaseUrl = Settings->at(Setting::UpdateUrl);
    worker->Mirrors = BuiltInMirrorUrls();
    worker->CreateBackup = StrToInt(Settings->at(Setting::CreateBackup));
    worker->KeepRunLog = true;
    // Support reads which build wrote a run from its first line.
    worker->RunLogHeading = std::string("launcher ") + TORVANE_VERSION;
    worker->Revision = StrToInt(Settings->at(Setting::Revision));
    worker->ForceFull = forceFull;
    worker->ListPublicKey = BuiltInPublicKey();
    worker->Channel = BuiltInChannel();
    // A player reads the latest status, not one a file: the run never waits for the window.
    worker->ShowInterval = std::chrono::milliseconds(33);
    GFilesThread* run = worker.get();
    // An error the run could not turn into its status would otherwise leave the player with
    // locked buttons and no word why.
    worker->OnTerminate = [this, run] {
        if (run_ == run) {
            run_ = nullptr;
            runEnded_.reset();
        }
        if (!run->FatalError.empty())
            ShowErrorBox(Handle(), ShownText(run->FatalError));
    };
    run_ = run;
    runEnded_ = worker->Ended();
    worker->Resume();
    worker.release();  // the worker frees itself when its run ends
}
