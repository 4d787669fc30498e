#pragma once
// Owns the program's forms and runs the message loop. The first form made is the main form:
// Run shows it and returns when it closes.
#include "ui/Form.h"

#include <memory>
#include <utility>
#include <vector>

class TApplication {
public:
    TApplication() = default;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;
    ~TApplication();

    // Builds the form, then runs its OnCreate; the form lives as long as the application.
    template <class Form, class... Args>
    Form& CreateForm(Args&&... args) {
        auto form = std::make_unique<Form>(std::forward<Args>(args)...);
        Form& made = *form;
        made.SetQuitOnClose(forms_.empty());
        forms_.push_back(std::move(form));
        made.DoCreate();
        return made;
    }

    TForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }

    // Shows the main form and dispatches messages until it closes; returns the exit code.
    int Run();

    // Dispatches the messages waiting now (for tests and long steps on the main thread).
    static void ProcessMessages();

private:
    std::vector<std::unique_ptr<TForm>> forms_;
};
