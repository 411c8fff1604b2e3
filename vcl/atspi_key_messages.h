// Qt's warnings about key events a screen reader answered late, and about
// events it subscribed to that Qt does not know, kept off standard error
// (atspi_key_messages.cpp says why).
#pragma once

namespace vcl {

// Installs the filter once Qt has started; every other message goes on to
// the handler in place before.
void DropLateKeyEventWarnings();

}  // namespace vcl
