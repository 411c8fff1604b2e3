#include "utf8_locale.h"

#include <langinfo.h>
#include <strings.h>
#include <QByteArray>
#include <clocale>

namespace vcl {

namespace {

bool Utf8(const char *codeset) {
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0;
}

// A UTF-8 locale for the character type of locale name (its language and
// country with .UTF-8, else one of the plain UTF-8 ones), as Qt picks it;
// empty where none is installed.
QByteArray Utf8Locale(QByteArray name) {
    if (const qsizetype dot = name.indexOf('.'); dot != -1)
        name.truncate(dot);
    if (const qsizetype at = name.indexOf('@'); at != -1)
        name.truncate(at);
    for (const QByteArray &candidate :
         {name + ".UTF-8", QByteArray("C.UTF-8"), QByteArray("C.utf8"), QByteArray("UTF-8")})
        if (std::setlocale(LC_CTYPE, candidate.constData()))
            return candidate;
    return QByteArray();
}

}  // namespace

void UseUtf8CharacterType() {
    // As Qt starts from it: the environment's, or "C" where that is not
    // installed.
    std::setlocale(LC_CTYPE, "");
    if (Utf8(nl_langinfo(CODESET)))
        return;
    const QByteArray utf8 = Utf8Locale(std::setlocale(LC_CTYPE, nullptr));
    std::setlocale(LC_CTYPE, "");
    if (utf8.isEmpty())
        return;
    // LC_ALL overrides every category: its value moves to each of the
    // others, where LC_CTYPE can then differ.
    if (const QByteArray all = qgetenv("LC_ALL"); !all.isEmpty()) {
        for (const char *category : {"LANG", "LC_COLLATE", "LC_MESSAGES", "LC_MONETARY",
                                     "LC_NUMERIC", "LC_TIME", "LC_PAPER", "LC_NAME", "LC_ADDRESS",
                                     "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"})
            qputenv(category, all);
        qunsetenv("LC_ALL");
    }
    qputenv("LC_CTYPE", utf8);
}

}  // namespace vcl
