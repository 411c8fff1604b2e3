#!/usr/bin/python3
"""The program heard through a real screen reader, Orca, driven by keys as a
blind user drives it.

Everything runs in a session of the test's own: an X server (Xvfb) under
openbox, a D-Bus session bus (which starts the accessibility bus and its
registry on demand), a PulseAudio server with a null sink, speech-dispatcher
speaking into it with espeak-ng, and Orca with its default settings in a
folder of the test's own. What Orca says is read from its debug log, which it
writes to a pseudo-terminal of the test's, so that each line comes as it is
written.

The steps, each with what must be heard: the window as it opens; flat review
reaching the image and each swatch, with its colour and its shortcut; Ctrl+3
and the picker, for which swatch it is; a colour typed and confirmed with
Enter held as a hand holds it, and the new colour; Enter on "Ok", which ends
the program with status 0 and nothing on its standard error.

Usage: test_orca.py PROGRAM XVFB
(XVFB: scripts/xvfb, which starts the private X server as every test does.)
"""

import os
import pty
import re
import subprocess
import sys
import tempfile
import threading
import tty

from e2e_session import (WAIT, Failure, end, end_session, hold, log_file, run_collecting,
                         start_session, status_after, wait_for, window_manager_ready)

# Orca may take a while to speak once it has been started, and under load.
SPEECH_WAIT = 20.0
# pgrep as Orca's check for another Orca of its session needs it: the
# processes real pgrep finds whose session bus is this one.
SESSION_PGREP = """#!/bin/sh
for pid in $(/usr/bin/pgrep "$@"); do
    if tr '\\0' '\\n' < /proc/$pid/environ 2>/dev/null |
        grep -qxF "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"; then
        echo "$pid"
    fi
done
"""
# Seconds Orca is given to end on SIGTERM before it is killed.
ORCA_STOP = 2.0
# How many lines flat review may go down to find the image and the swatches.
REVIEW_LINES = 8
UNDERSIDE = "График (низ)"
IMAGE_NAME = "График поверхности z = sin(y²) + x·y"
# How long a hand holds Enter to confirm the picker, and to press "Ok".
CONFIRM_HOLD = 0.15
OK_HOLD = 0.1


class Speech:
    """What Orca says, as its debug log tells it line by line: the log is a
    pseudo-terminal, which Python (and so Orca) writes line-buffered."""

    SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\w+)?\s*(?:\{.*)?$")

    def __init__(self, workdir):
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        self.path = os.ttyname(slave)
        self.slave = slave
        self.lines = []
        self.raw = open(os.path.join(workdir, "orca-debug.log"), "wb")
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # the last writer has gone
                return
            if not chunk:
                return
            self.raw.write(chunk)
            pending += chunk
            *complete, pending = pending.split(b"\n")
            with self.lock:
                for line in complete:
                    found = self.SPOKEN.search(line.decode(errors="replace"))
                    if found:
                        self.lines.append(found.group(1))

    def mark(self):
        with self.lock:
            return len(self.lines)

    def since(self, mark):
        with self.lock:
            return self.lines[mark:]

    def wait(self, what, mark, *words):
        """Waits until Orca has said, since mark, every one of words (each a
        regular expression, case ignored), in any of its utterances; fails
        with what it said instead."""
        def heard():
            said = " | ".join(self.since(mark))
            return all(re.search(w, said, re.IGNORECASE) for w in words) and said
        try:
            said = wait_for(what, heard, timeout=SPEECH_WAIT)
        except Failure:
            raise Failure("Orca did not say %s: it said %r" % (what, self.since(mark)))
        # What was heard, for whoever reads the test's output.
        print("%s: %s" % (what, said))
        return said

    def close(self):
        os.close(self.slave)
        self.reader.join(WAIT)
        os.close(self.master)
        self.raw.close()


def end_orca(orca):
    """Ends Orca. It handles SIGTERM only once something wakes its event loop,
    and with no program of the session left nothing does: after a moment it
    is killed, which leaves nothing behind in this private session."""
    if orca is None or orca.poll() is not None:
        return
    orca.terminate()
    try:
        orca.wait(ORCA_STOP)
    except subprocess.TimeoutExpired:
        orca.kill()
        orca.wait(WAIT)


def key(name, env):
    subprocess.run(["xdotool", "key", name], env=env, check=True, timeout=WAIT)


def run(program, xvfb_script, workdir, servers, errors, speech):
    home = os.path.join(workdir, "home")
    for folder in ("home", "config", "data", "cache", "orca"):
        os.mkdir(os.path.join(workdir, folder))
    env = start_session(xvfb_script, workdir, servers, {
        # Every client's files in the test's own folders, never the user's.
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(workdir, "config"),
        "XDG_DATA_HOME": os.path.join(workdir, "data"),
        "XDG_CACHE_HOME": os.path.join(workdir, "cache"),
        "QT_ENABLE_HIGHDPI_SCALING": "0",
        # The picker's words are those of Qt's English dialog.
        "LC_ALL": "C.UTF-8",
        "LANGUAGE": "en",
        # Settings Orca keeps in GSettings stay in memory.
        "GSETTINGS_BACKEND": "memory",
    }, unset=("PULSE_SERVER", "SPEECHD_ADDRESS", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))

    def background(name, argv):
        with log_file(workdir, name) as log:
            servers[name] = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                             stdout=log, stderr=subprocess.STDOUT)
        return servers[name]

    background("openbox", ["openbox", "--sm-disable"])
    wait_for("openbox to manage the screen", lambda: window_manager_ready(env))
    # Sound goes nowhere: PulseAudio's null sink, on the socket in the
    # runtime folder where its clients look.
    background("pulseaudio", ["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1",
                              "--use-pid-file=no", "--load=module-null-sink",
                              "--load=module-native-protocol-unix auth-anonymous=1"])
    pulse = os.path.join(workdir, "pulse", "native")
    wait_for("PulseAudio's socket", lambda: os.path.exists(pulse))
    background("speech-dispatcher", ["speech-dispatcher", "--run-single", "--timeout", "0",
                                     "--log-dir", workdir])
    speechd = os.path.join(workdir, "speech-dispatcher", "speechd.sock")
    wait_for("speech-dispatcher's socket", lambda: os.path.exists(speechd))

    mark = speech.mark()
    # Orca refuses to start while the user has any other process named
    # "orca" (pgrep -u UID -x orca), in whatever session, a fresh root's
    # too: its pgrep here answers for this session's bus alone.
    tools = os.path.join(workdir, "bin")
    os.mkdir(tools)
    with open(os.path.join(tools, "pgrep"), "w") as script:
        script.write(SESSION_PGREP)
    os.chmod(os.path.join(tools, "pgrep"), 0o755)
    env_orca = dict(env, PATH=tools + os.pathsep + env.get("PATH", "/usr/bin:/bin"))
    with log_file(workdir, "orca") as log:
        servers["orca"] = subprocess.Popen(
            ["orca", "--user-prefs", os.path.join(workdir, "orca"), "--debug-file", speech.path],
            env=env_orca, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    speech.wait("that it has started", mark, r"screen reader on")

    mark = speech.mark()
    with log_file(workdir, "program") as log:
        plot = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=log)
    servers["program"] = plot
    speech.wait("the window as it opens", mark, r"Form1", r"\bframe\b", r"\bOk\b", r"button")

    flat_review(speech, env)

    # Ctrl+3 opens the picker, named for "График (низ)".
    mark = speech.mark()
    key("ctrl+3", env)
    speech.wait("the picker, for which swatch it is", mark, r"\bdialog\b",
                re.escape(UNDERSIDE))
    # Its HTML field (Alt+H, a mnemonic of Qt's dialog) takes a colour typed,
    # each key echoed as it is typed.
    mark = speech.mark()
    key("alt+h", env)
    speech.wait("the HTML field, with the swatch's colour", mark, r"#000080")
    key("ctrl+a", env)
    # Each key echoed ("number" or "#" for the sign, as Orca's release has
    # it) before the next is typed.
    for typed, echo in (("numbersign", r"number|#"), ("f", r"\bf\b"), ("f", r"\bf\b"),
                        ("0", r"\b0\b"), ("0", r"\b0\b"), ("0", r"\b0\b"), ("0", r"\b0\b")):
        mark = speech.mark()
        key(typed, env)
        speech.wait("the key %s echoed" % typed, mark, echo)
    # Confirmed with Enter held as a hand holds it: the new colour is said
    # without the user going to look.
    mark = speech.mark()
    hold("Return", CONFIRM_HOLD, env)
    speech.wait("the colour chosen", mark, re.escape(UNDERSIDE) + r".{0,40}#FF0000")

    # Enter on "Ok" ends the program, which says nothing on standard error.
    hold("Return", OK_HOLD, env)
    status = status_after(plot, "Enter on 'Ok', with Orca running")
    with open(os.path.join(workdir, "program.log"), "rb") as log:
        said = log.read().decode(errors="replace").strip()
    if status != 0 or said:
        raise Failure("the program ended with status %d after Enter on 'Ok', saying %r"
                      % (status, said))


def flat_review(speech, env):
    """Orca's flat review, from the top of the window line by line, each
    line's object presented (Orca+KP_5): the image with the three colours,
    and each swatch as a button with its colour and the key that changes it."""
    wanted = {
        IMAGE_NAME: (r"\bimage\b", r"Цвет фона графика: #[0-9A-F]{6}",
                     r"Цвет верхней стороны поверхности и рамки: #000000",
                     r"Цвет нижней стороны поверхности: #000080"),
        "Фон": (r"button", r"Цвет фона графика: #[0-9A-F]{6}", r"Ctrl\+1"),
        "График (верх)": (r"button", r"#000000", r"Ctrl\+2"),
        UNDERSIDE: (r"button", r"#000080", r"Ctrl\+3"),
    }
    mark = speech.mark()
    key("KP_Subtract", env)
    speech.wait("that flat review begins", mark, r"flat review")
    key("Insert+KP_Home", env)
    heard = {}
    for _ in range(REVIEW_LINES):
        mark = speech.mark()
        key("Insert+KP_Begin", env)
        # Every object on these lines is the image or a button; Orca may say
        # the key first, or the line the cursor went to last.
        said = speech.wait("the object under the review cursor", mark, r"\b(button|image)\b")
        for name, words in wanted.items():
            if name not in heard and any(u.startswith(name + " ") for u in said.split(" | ")):
                heard[name] = speech.wait("all of %r" % name, mark, *words)
        if len(heard) == len(wanted):
            break
        key("KP_Page_Up", env)
    missing = [name for name in wanted if name not in heard]
    if missing:
        raise Failure("flat review never reached %s; it reached %s" % (missing, heard))
    mark = speech.mark()
    key("KP_Subtract", env)
    speech.wait("that flat review ends", mark, r"flat review")


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, xvfb_script = argv[1:]
    errors, servers = [], {}
    with tempfile.TemporaryDirectory(prefix="orca-e2e-") as workdir:
        speech = Speech(workdir)
        try:
            run_collecting(errors, run, program, xvfb_script, workdir, servers, errors, speech)
        finally:
            end(servers.get("program"), "the program", errors)
            end_orca(servers.get("orca"))
            for name in ("speech-dispatcher", "pulseaudio", "openbox"):
                end(servers.get(name), name, errors)
            end_session(servers, errors)
            speech.close()
            if errors:
                for name in ("orca-debug", "orca", "speech-dispatcher", "program"):
                    path = os.path.join(workdir, name + ".log")
                    if os.path.exists(path):
                        os.replace(path, os.path.join(os.getcwd(), "orca-e2e-" + name + ".log"))
    for error in errors:
        print("FAIL: " + error, file=sys.stderr)
    if not errors:
        print("PASS")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
