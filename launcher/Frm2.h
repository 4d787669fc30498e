#pragma once
// The settings dialog: a few entries of the game's option file and the updater's backup
// choice. It is made hidden at start and loads its controls once, then; the main window shows
// it (disabled meanwhile) and Apply or Cancel hide it again.
#include <string>

#include "launcher/GameOptions.h"
#include "ui/CheckBox.h"
#include "ui/ComboBox.h"
#include "ui/Form.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/SpeedButton.h"
#include "ui/SurfaceDrag.h"

class TFMain;

class TForm1 : public TForm {
public:
    explicit TForm1(TFMain& main);

    TImage Image1;
    TLabel Label6;
    TCheckBox CheckBox3;
    TLabel Label5;
    TLabel Label1;
    TComboBox ComboBox1;
    TLabel Label2;
    TComboBox ComboBox2;
    TLabel Label3;
    TComboBox ComboBox3;
    TCheckBox CheckBox1;
    TCheckBox CheckBox2;
    TLabel Label4;
    TComboBox ComboBox4;
    TSpeedButton SpeedButton1;
    TSpeedButton SpeedButton2;
    // Says that the game's option file is missing, when it is; the game settings are then
    // disabled, and Apply keeps only the updater's choice.
    TLabel Label7;

    void FormCreate();
    void SpeedButton1Click();
    void SpeedButton2Click();
    // Hiding the dialog, by either button: the main window is usable again.
    void FormClose();
    void FormMouseDown(TMouseButton button, int x, int y);
    void FormMouseMove(int x, int y);
    void FormMouseUp(TMouseButton button, int x, int y);

    // What the controls hold now, and setting them.
    GameOptions Options() const;
    void SetOptions(const GameOptions& options);

    // The option file the dialog loaded from and saves to.
    const std::string& OptionFile() const { return optionFile_; }

private:
    // Label7 and the game settings' controls after whether the option file is there.
    void ShowOptionFileState();

    TFMain& main_;
    std::string optionFile_;
    SurfaceDrag drag_;
};
