// How the program tells of a failure: in the error box, where a handler's
// failure ends and the program carries on, or in one line on standard error,
// "horizon-plot: <message>", where no box can show it, and then it ends.
#pragma once

namespace vcl {

// The program's name, which every line on standard error begins with.
inline constexpr char kProgramName[] = "horizon-plot";

// Writes one line on standard error, "horizon-plot: <message>", the
// message as it is, in UTF-8. Allocates nothing, so it can still tell that
// memory has run out.
void WriteMessageLine(const char *utf8Message) noexcept;

// Ends the process at once with status 1 after the message's one line on
// standard error. Runs no destructors, so it is safe when memory has run
// out.
[[noreturn]] void Fail(const char *utf8Message) noexcept;

// The message of the exception being handled; call it only in a catch
// block. Running out of memory and an exception of no known kind have
// literals: building a message could itself fail when memory has run out.
const char *CurrentExceptionMessage() noexcept;

// The error box: the message, a stop icon and one OK button. Returns when
// the user has closed it. Where the box itself cannot be built or run
// (memory has run out), the message goes to standard error instead and the
// process ends through Fail: Debian's Qt is built without exception
// support, so after an exception inside one of its dialogs its state is
// unknown and carrying on is not sound.
void ShowError(const char *utf8Message) noexcept;

// A seam for tests: called where the error box is about to be built. A
// hook that throws stands for a box that cannot be built. Null (the
// default) does nothing.
using ErrorBoxHook = void (*)();
void SetErrorBoxHook(ErrorBoxHook hook) noexcept;

}  // namespace vcl
