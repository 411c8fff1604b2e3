// The application: start-up of the windowing system, the forms, the event
// loop, and the error box in which a handler's failure is shown.
#pragma once

#include <QApplication>
#include <exception>
#include <memory>
#include <vector>

namespace vcl {

class TForm;

class TApplication {
public:
    // Opens the windowing system. Where no display can be opened, prints one
    // line saying so on standard error and ends the process with status 1.
    TApplication(int &argc, char **argv);
    ~TApplication();
    TApplication(const TApplication &) = delete;
    TApplication &operator=(const TApplication &) = delete;

    // Builds a form from its layout and fires its creation handler. The
    // first form created is the main form; the application owns them all.
    // A form that cannot be built (its layout does not match, memory has
    // run out) ends the program through Fail.
    template <class Form>
    Form *CreateForm() noexcept {
        try {
            auto form = std::make_unique<Form>();
            Form *created = form.get();
            forms_.push_back(std::move(form));
            AdoptForm(created);
            return created;
        } catch (...) {
            FailOnCurrentException();
        }
    }

    // Shows the main form and runs the event loop until it closes. Returns
    // the program's exit status. An exception that reaches the event loop
    // ends the program through Fail.
    int Run() noexcept;

    // The error box: the exception's message, a stop icon and one OK button.
    // Returns when the user has closed it. Where the box itself cannot be
    // built or run (memory has run out), the message goes to standard error
    // instead and the process ends with status 1: Debian's Qt is built
    // without exception support, so after an exception inside one of its
    // dialogs its state is unknown and carrying on is not sound.
    static void ShowException(const std::exception &e) noexcept;
    static void ShowError(const char *utf8Message) noexcept;

    // Ends the process at once with status 1 after one line on standard
    // error: "horizon-plot: <message>". Allocates nothing and runs no
    // destructors, so it is safe when memory has run out.
    [[noreturn]] static void Fail(const char *utf8Message) noexcept;

    // A seam for tests: called where the error box is about to be built.
    // A hook that throws stands for a box that cannot be built. Null (the
    // default) does nothing.
    using ErrorBoxHook = void (*)();
    static void SetErrorBoxHook(ErrorBoxHook hook) noexcept;

private:
    void Start(int &argc, char **argv);
    static void BoundDialogFonts();
    void AdoptForm(TForm *form);
    // Fail with the message of the exception being handled.
    [[noreturn]] static void FailOnCurrentException() noexcept;

    std::unique_ptr<QApplication> app_;
    std::vector<std::unique_ptr<TForm>> forms_;
};

}  // namespace vcl
