/*
 * The settings dialog places every control at fixed pixel positions in its constructor, styles it
 * through the local helpers, and connects events to member handlers. When the window is created,
 * FormCreate checks that the main window's settings exist, applies the skin, finds the option file
 * under the current directory, loads its values into the controls and enables or disables the game
 * settings depending on whether the file exists. Apply reads the controls back through Options(),
 * hands them to ApplyGameOptions and then closes; Cancel only closes. Closing re-enables the main
 * window. Mouse events go to drag_.
 */
#include "launcher/Frm2.h"

#include "launcher/UnitMain.h"
#include "platform/Files.h"
#include "resources/Artwork.h"
#include "ui/Guarded.h"
#include "ui/Picture.h"
#include "ui/Shape.h"

#include <stdexcept>

namespace {

const COLORREF TextColor = RGB(0xCA, 0xCA, 0xCA);
const COLORREF ListColor = RGB(0x2F, 0x3C, 0x53);
const COLORREF CheckColor = RGB(0x22, 0x35, 0x53);
const COLORREF ButtonTextColor = RGB(0xE8, 0xE8, 0xE8);
const COLORREF MissingColor = RGB(0xE8, 0xB0, 0x60);

// Every label is 13 pixels high; only position, width, caption and weight vary.
void SetLabel(TLabel& label, int left, int top, int width, const char* caption, bool bold = false) {
    label.SetBounds(left, top, width, 13);
    label.SetCaption(caption);
    label.SetFontColor(TextColor);
    label.SetBold(bold);
}

// Lists are all 21 pixels high with 13-pixel items, coloured like the dialog's skin.
void SetList(TComboBox& list, int left, int top, int width, const TStringList& items, bool flat) {
    list.SetBounds(left, top, width, 21);
    list.SetColor(ListColor);
    list.SetFontColor(TextColor);
    list.SetItemHeight(13);
    list.SetFlat(flat);
    list.SetItems(items);
}

void SetCheck(TCheckBox& box, int left, int top, int width, const char* caption) {
    box.SetBounds(left, top, width, 17);
    box.SetCaption(caption);
    box.SetColor(CheckColor);
    box.SetFontColor(TextColor);
}

// Both buttons share top 256 and a 59x25 size, so only left varies: Apply spans 48 to 107 and
// Cancel starts at 114, a 7-pixel gap.
void SetButton(TSpeedButton& button, int left, const char* caption) {
    button.SetBounds(left, 256, 59, 25);
    button.SetCaption(caption);
    button.SetFontColor(ButtonTextColor);
    button.SetFlat(true);
}

}  // namespace

// The form is 220x300, the same as Image1's bounds, so the skin picture covers it exactly.
TForm1::TForm1(TFMain& main)
    : TForm("Form1", 220, 300),
      Image1(*this),
      Label6(*this),
      CheckBox3(*this),
      Label5(*this),
      Label1(*this),
      ComboBox1(*this),
      Label2(*this),
      ComboBox2(*this),
      Label3(*this),
      ComboBox3(*this),
      CheckBox1(*this),
      CheckBox2(*this),
      Label4(*this),
      ComboBox4(*this),
      SpeedButton1(*this),
      SpeedButton2(*this),
      Label7(*this),
      main_(main),
      drag_(*this) {
    SetPosition(TPosition::OverForm, &main);
    // Owned by the main window, like a dialog: it stays above it and has no taskbar button.
    SetWindowLongPtrA(Handle(), GWL_EXSTYLE, GetWindowLongPtrA(Handle(), GWL_EXSTYLE) & ~WS_EX_APPWINDOW);
    // Setting GWLP_HWNDPARENT makes the main window this window's owner.
    SetWindowLongPtrA(Handle(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(main.Handle()));

    Image1.SetBounds(0, 0, 220, 300);
    Image1.SetPicture(TPicture::FromResource(artwork::DialogSkin));
    // Image1 only carries the skin picture that FormCreate hands to ApplySkin; it is not shown as
    // a control.
    Image1.SetVisible(false);

    SetLabel(Label6, 67, 42, 98, "Updater settings ", true);
    SetCheck(CheckBox3, 31, 58, 169, "Create Backup before update");
    SetLabel(Label5, 73, 88, 85, "Game settings ", true);
    // The captions beside the lists end where the lists begin, right-aligned in room to spare:
    // a fresh Windows or Wine without "MS Sans Serif" draws them in a wider face.
    SetLabel(Label1, 10, 111, 81, "Resolution :");
    Label1.SetAlignment(TAlignment::taRightJustify);
    // The caption spans 10 to 91 and the list starts at 100, leaving 9 pixels between them.
    SetList(ComboBox1, 100, 108, 93, ResolutionItems(), true);
    SetLabel(Label2, 10, 135, 81, "Color quality :");
    Label2.SetAlignment(TAlignment::taRightJustify);
    SetList(ComboBox2, 100, 132, 93, ColorQualityItems(), true);
    SetLabel(Label3, 10, 159, 81, "Refresh rate :");
    Label3.SetAlignment(TAlignment::taRightJustify);
    SetList(ComboBox3, 100, 156, 93, RefreshRateItems(), false);
    SetCheck(CheckBox1, 100, 182, 97, "Low Detail");
    SetCheck(CheckBox2, 100, 200, 97, "FullScreen");
    SetLabel(Label4, 10, 224, 49, "Loot :");
    Label4.SetAlignment(TAlignment::taRightJustify);
    // The loot caption is shorter, ending at 59, so its list starts at 66 and is 127 wide to end
    // at 193 like the lists above (100 + 93).
    SetList(ComboBox4, 66, 221, 127, LootingItems(), false);
    SetButton(SpeedButton1, 48, "Apply");
    SetButton(SpeedButton2, 114, "Cancel");
    // Between the last game setting and the buttons, shown only when there is no option file.
    SetLabel(Label7, 10, 243, 200, "");
    Label7.SetAlignment(TAlignment::taCenter);
    Label7.SetFontColor(MissingColor);
    Label7.SetVisible(false);

    // FormCreate can throw; it runs inside Guarded with the form's handle rather than directly in
    // the event, and the lambda gives Guarded an LRESULT of 0.
    OnCreate = [this] {
        Guarded(Handle(), [this] {
            FormCreate();
            return LRESULT{0};
        });
    };
    OnMouseDown = [this](TMouseButton button, int x, int y) { FormMouseDown(button, x, y); };
    OnMouseMove = [this](int x, int y) { FormMouseMove(x, y); };
    OnMouseUp = [this](TMouseButton button, int x, int y) { FormMouseUp(button, x, y); };
    OnClose = [this] { FormClose(); };
    // SpeedButton1 is Apply and SpeedButton2 is Cancel.
    SpeedButton1.OnClick = [this] { SpeedButton1Click(); };
    SpeedButton2.OnClick = [this] { SpeedButton2Click(); };
}

void TForm1::FormCreate() {
    // Loading here and saving in Apply both dereference main_.Settings, so it must be set before
    // the dialog is created.
    if (!main_.Settings)
        throw std::logic_error("The settings dialog needs the main window's settings");
    ApplySkin(*this, Image1.Picture());
    // The path is fixed once at creation from the current directory; a later change of directory
    // does not move it.
    optionFile_ = OptionFilePath(platform::CurrentDirectory());
    SetOptions(LoadGameOptions(optionFile_, *main_.Settings));
    // Runs after SetOptions, so disabled controls still show what was loaded.
    ShowOptionFileState();
}

void TForm1::ShowOptionFileState() {
    const bool present = platform::FileExists(optionFile_);
    Label7.SetCaption(present ? "" : "system\\option.ini not found");
    Label7.SetVisible(!present);
    // CheckBox3 is left out: the backup choice is the launcher's own and stays usable without the
    // option file.
    TWinControl* const gameSettings[] = {&ComboBox1, &ComboBox2, &ComboBox3, &CheckBox1, &CheckBox2, &ComboBox4};
    for (TWinControl* control : gameSettings)
        control->SetEnabled(present);
}

// An empty list selection comes through as -1, which ApplyGameOptions uses to leave the resolution
// and refresh rate keys untouched.
GameOptions TForm1::Options() const {
    GameOptions options;
    options.Resolution = ComboBox1.ItemIndex();
    options.ColorQuality = ComboBox2.ItemIndex();
    options.RefreshRate = ComboBox3.ItemIndex();
    options.LowDetail = CheckBox1.Checked();
    options.FullScreen = CheckBox2.Checked();
    options.Looting = ComboBox4.ItemIndex();
    options.CreateBackup = CheckBox3.Checked();
    return options;
}

// Indexes of -1, as LoadGameOptions gives for values it does not recognise, leave the list without
// a selection.
void TForm1::SetOptions(const GameOptions& options) {
    ComboBox1.SetItemIndex(options.Resolution);
    ComboBox2.SetItemIndex(options.ColorQuality);
    ComboBox3.SetItemIndex(options.RefreshRate);
    CheckBox1.SetChecked(options.LowDetail);
    CheckBox2.SetChecked(options.FullScreen);
    ComboBox4.SetItemIndex(options.Looting);
    CheckBox3.SetChecked(options.CreateBackup);
}

void TForm1::SpeedButton1Click() {
    // A key that cannot be written raises before the dialog hides: it stays open for Cancel.
    ApplyGameOptions(Options(), optionFile_, *main_.Settings);
    // Close is reached only when every write succeeded.
    Close();
}

void TForm1::SpeedButton2Click() { Close(); }

void TForm1::FormClose() {
    // The main window first, so that it and not another program becomes active.
    main_.SetEnabled(true);
}

// The button is ignored, so any mouse button starts a drag.
void TForm1::FormMouseDown(TMouseButton, int x, int y) { drag_.MouseDown(x, y); }

void TForm1::FormMouseMove(int x, int y) { drag_.MouseMove(x, y); }

void TForm1::FormMouseUp(TMouseButton, int, int) { drag_.MouseUp(); }
