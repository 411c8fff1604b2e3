#include "e2e/desktop_main.h"

#include <cstdio>
#include <cstring>

namespace e2e {

int TakeDesktopName(int argc, char *argv[], const std::vector<const char *> &names,
                    const char *noun, QtArguments *rest) {
    for (std::size_t i = 0; argc > 1 && i < names.size(); ++i)
        if (std::strcmp(argv[1], names[i]) == 0) {
            rest->values.assign(argv, argv + argc);
            rest->values.erase(rest->values.begin() + 1);
            rest->count = argc - 1;
            return int(i);
        }
    std::fprintf(stderr, "usage: %s %s [Qt Test options]; %s is one of:", argv[0], noun, noun);
    for (const char *name : names)
        std::fprintf(stderr, " %s", name);
    std::fprintf(stderr, "\n");
    return -1;
}

bool UseAsConfigHome(const char *program, const QTemporaryDir &home) {
    if (!home.isValid()) {
        std::fprintf(stderr, "%s: no temporary directory: %s\n", program,
                     qPrintable(home.errorString()));
        return false;
    }
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    return true;
}

}  // namespace e2e
