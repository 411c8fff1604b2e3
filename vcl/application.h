// The application: start-up of the windowing system, the forms, and the
// event loop.
#pragma once

#include <QApplication>
#include <memory>
#include <vector>

#include "errors.h"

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

    // Builds a form from its layout and runs its creation handler. The
    // first form created is the main form; the application owns them all.
    // A form that cannot be built (its layout does not match, memory has
    // run out) ends the program through Fail (errors.h).
    template <class Form>
    Form *CreateForm() noexcept {
        try {
            auto form = std::make_unique<Form>();
            Form *created = form.get();
            forms_.push_back(std::move(form));
            created->DoCreate();
            return created;
        } catch (...) {
            Fail(CurrentExceptionMessage());
        }
    }

    // Shows the main form and runs the event loop until it closes. Returns
    // the program's exit status. An exception that reaches the event loop
    // ends the program through Fail.
    int Run() noexcept;

private:
    void Start(int &argc, char **argv);

    std::unique_ptr<QApplication> app_;
    std::vector<std::unique_ptr<TForm>> forms_;
};

}  // namespace vcl
