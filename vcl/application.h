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
    template <class Form>
    Form *CreateForm() {
        auto form = std::make_unique<Form>();
        Form *created = form.get();
        forms_.push_back(std::move(form));
        AdoptForm(created);
        return created;
    }

    // Shows the main form and runs the event loop until it closes. Returns
    // the program's exit status.
    int Run();

    // The error box: the exception's message, a stop icon and one OK button.
    // Returns when the user has closed it.
    static void ShowException(const std::exception &e);

private:
    void AdoptForm(TForm *form);

    std::unique_ptr<QApplication> app_;
    std::vector<std::unique_ptr<TForm>> forms_;
};

}  // namespace vcl
