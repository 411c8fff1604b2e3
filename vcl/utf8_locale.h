// The character type (LC_CTYPE) the program runs with: UTF-8, as Qt needs.
#pragma once

namespace vcl {

// Where the environment gives a character type other than UTF-8 (LANG=C,
// LC_ALL=C), Qt switches to a UTF-8 one itself and says so on standard
// error. This makes the same switch first, in the environment Qt reads
// (the locale's own name with .UTF-8, else C.UTF-8), so that Qt finds UTF-8
// and has nothing to say. Only the character type changes: the interface's
// language, which Qt takes from LC_ALL, LC_MESSAGES and LANG, stays. Where
// no UTF-8 locale is installed at all, nothing changes and Qt's warning
// stands. Called before Qt starts.
void UseUtf8CharacterType();

}  // namespace vcl
