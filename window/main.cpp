// The program: one window that plots z = sin(y²) + x·y with its hidden
// parts removed, in colours the user can pick.
#include "Unit1.h"
#include "vcl/application.h"

int main(int argc, char *argv[]) {
    vcl::TApplication Application(argc, argv);
    Application.CreateForm<TForm1>();
    return Application.Run();
}
