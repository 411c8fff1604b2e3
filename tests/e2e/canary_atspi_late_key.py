#!/usr/bin/python3
"""Whether Qt still warns on standard error when the accessibility registry
answers a key event late (the workaround in vcl/atspi_key_messages.cpp).

While accessibility is on, Qt hands each key event to the registry and waits
100 ms for its answer. Here the registry is stopped (SIGSTOP) while a key is
pressed in a bare Qt client (ATSPI_KEY_CLIENT), and let go on once Qt has
said what it says. The canary passes while Qt prints
"QSpiApplication::keyEventError"; once it fails, the workaround can go.

With --unknown-event it shows instead whether Qt warns when a client
subscribes to an event that Qt does not know ("window:destroy", as Orca 48
does): "Subscription string not handled", which the same file keeps off
standard error on Qt 6.8 on; the canary knows which releases do that
(QT_VERSION, the client's Qt as "major.minor"). Qt says it in its category
qt.accessibility.atspi on every release, as a warning from 6.8 on and as a
debug message before: with that category's debug messages on and each line
led by its type, the line always comes, and its type tells.

Usage: canary_atspi_late_key.py [--unknown-event QT_VERSION] ATSPI_KEY_CLIENT XVFB
"""

import os
import signal
import subprocess
import sys
import tempfile

from e2e_session import (WAIT, Failure, command_of, end, end_session, log_file,
                         run_collecting, start_session, started_for, wait_for)

WARNING = "QSpiApplication::keyEventError"
UNKNOWN_EVENT_WARNING = "subscription string not handled"
# The first Qt release whose unknown-event warning the program keeps off
# standard error.
UNKNOWN_EVENT_FROM = (6, 8)


def run(client, xvfb_script, workdir, servers, qt_version=None):
    settings = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}
    if qt_version is not None:
        settings.update({"QT_LOGGING_RULES": "qt.accessibility.atspi.debug=true",
                         "QT_MESSAGE_PATTERN": "%{type}: %{message}"})
    env = start_session(xvfb_script, workdir, servers, settings)
    address = servers["bus address"]

    # An AT-SPI client of the test's own, as a screen reader would be: the
    # registry starts for it, and the Qt client registers there.
    os.environ.clear()
    os.environ.update(env)
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    # Qt hands key events to the registry only while a client listens for
    # some event.
    listener = Atspi.EventListener.new(lambda event: None)
    listener.register("object:state-changed:focused")

    log_path = os.path.join(workdir, "client.log")
    with log_file(workdir, "client") as log:
        canary = subprocess.Popen([client], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=log)
    servers["client"] = canary

    def said():
        with open(log_path, "rb") as log:
            return log.read().decode(errors="replace")

    def registry():
        for pid in started_for(address):
            if "at-spi2-registryd" in command_of(pid):
                return pid
        return None

    def registered():
        desktop = Atspi.get_desktop(0)
        return any(desktop.get_child_at_index(i) is not None and
                   desktop.get_child_at_index(i).get_process_id() == canary.pid
                   for i in range(desktop.get_child_count()))

    wait_for("the client to register with the accessibility registry", registered)
    if qt_version is not None:
        unknown = Atspi.EventListener.new(lambda event: None)
        unknown.register("window:destroy")
        filtered = qt_version >= UNKNOWN_EVENT_FROM

        def line():
            return next((l for l in said().splitlines()
                         if UNKNOWN_EVENT_WARNING in l.lower()), None)

        try:
            said_line = wait_for("Qt's line of an unknown event", line)
        except Failure:
            raise Failure("Qt %d.%d says nothing of an unknown event subscribed to (%r): "
                          "see whether vcl/atspi_key_messages.cpp still needs its filter"
                          % (qt_version + (said(),)))
        warned = said_line.startswith("warning:")
        if warned != filtered:
            raise Failure("Qt %d.%d %s of an unknown event subscribed to (%r): the program "
                          "keeps its warning off standard error %s; move the fence in "
                          "vcl/atspi_key_messages.cpp"
                          % (qt_version + ("warns" if warned else "does not warn", said_line,
                                           "from Qt %d.%d on" % UNKNOWN_EVENT_FROM)))
        print("Qt %d.%d %s of an unknown event, as the program expects"
              % (qt_version + ("warns" if warned else "does not warn",)))
        return
    pid = wait_for("the accessibility registry", registry)
    os.kill(pid, signal.SIGSTOP)
    try:
        subprocess.run(["xdotool", "key", "a"], env=env, check=True, timeout=WAIT)
        try:
            wait_for("Qt's warning", lambda: WARNING in said())
        except Failure:
            raise Failure("the registry did not answer a key event and Qt printed no "
                          "warning (%r): the workaround in vcl/atspi_key_messages.cpp can go"
                          % said())
    finally:
        os.kill(pid, signal.SIGCONT)
    print("Qt still warns of a key event the registry answered late: %s" % said().strip())


def main(argv):
    qt_version = None
    if argv[1:2] == ["--unknown-event"]:
        qt_version = tuple(int(n) for n in argv[2].split(".")[:2])
        argv = argv[:1] + argv[3:]
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    errors, servers = [], {}
    with tempfile.TemporaryDirectory(prefix="atspi-late-key-") as workdir:
        try:
            run_collecting(errors, run, argv[1], argv[2], workdir, servers, qt_version)
        finally:
            end(servers.get("client"), "the client", errors)
            end_session(servers, errors)
    for error in errors:
        print("FAIL: " + error, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
