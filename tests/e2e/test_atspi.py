#!/usr/bin/python3
"""End to end through AT-SPI, as a screen reader uses the program.

The program runs in an X server of its own (Xvfb) with a D-Bus session bus of
its own; D-Bus starts the accessibility bus and its registry on demand. The
test is the screen reader: it finds the window, the image and the swatches by
role and name, presses "График (низ)" through its action, sets red in the
picker through its spin buttons and presses its OK, reads the swatch's new
description, checks the underside is red on the screen. Then it reads each
swatch's keyboard shortcut, types it (xdotool), finds the picker preset to the
swatch's colour, confirms a new one and checks the plot, with the keyboard
focus on "Ok" all along; last it presses "Ok". Then, with a listener for
focus changes registered as a screen reader has one, a second run of the
program is driven with the keyboard alone: Ctrl+3, the picker confirmed with
Enter held as a hand holds it, and Enter on "Ok" ends the program. The
window manager is openbox.

Everything the test starts it ends, also on failure, and it checks that the
accessibility bus and registry are gone once its session bus has ended.

Usage: test_atspi.py PROGRAM GRAB_SCREEN COMPARE_PLOT XVFB REFERENCE_DIR
(XVFB: scripts/xvfb, which starts the private X server as every test does.)
"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import warnings

from e2e_session import (WAIT, Failure, end, end_session, hold, log_file, run_collecting,
                         start_session, status_after, wait_for, window_manager_ready)

UNDERSIDE = "График (низ)"
SWATCHES = ("Фон", "График (верх)", UNDERSIDE)
IMAGE_NAME = "График поверхности z = sin(y²) + x·y"
RED = (255, 0, 0)
# How long a hand holds Enter to confirm the picker, and to press "Ok": short
# of the key's repeat delay, long enough that its release comes apart from
# its press.
CONFIRM_HOLD = 0.15
OK_HOLD = 0.1
# Each swatch, the key that opens the picker for it, and a colour chosen there.
SHORTCUTS = (("Фон", "Ctrl+1", (255, 255, 0)), ("График (верх)", "Ctrl+2", (0, 128, 0)),
             (UNDERSIDE, "Ctrl+3", (0, 0, 255)))



def png_size(path):
    """Width and height of a PNG, from its header."""
    with open(path, "rb") as f:
        header = f.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("%s is not a PNG" % path)
    return struct.unpack(">II", header[16:24])


class ScreenReader:
    """The test's AT-SPI client, on the test's buses."""

    def __init__(self):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib
        self.Atspi = Atspi
        self.context = GLib.MainContext.default()
        self.changes = []
        self.listener = Atspi.EventListener.new(self.on_event)
        self.listener.register("object:property-change:accessible-description")

    def on_event(self, event):
        try:
            self.changes.append((event.source.get_name(), event.source.get_description()))
        except Exception as e:  # the source may be gone already
            self.changes.append(("?", str(e)))

    def pump(self):
        while self.context.iteration(False):
            pass

    def application(self, pid):
        desktop = self.Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == pid:
                return app
        return None

    def find(self, root, role, name=None, state=None):
        """The first accessible below root of that role (and name, and
        state), depth first; None when there is none."""
        todo = [root]
        while todo:
            node = todo.pop(0)
            if node is None:
                continue
            if (node.get_role() == role and (name is None or node.get_name() == name)
                    and (state is None or node.get_state_set().contains(state))):
                return node
            todo[0:0] = [node.get_child_at_index(i) for i in range(node.get_child_count())]
        return None

    def press(self, node, what):
        if "Action" not in node.get_interfaces():
            raise Failure("%s has no action" % what)
        with warnings.catch_warnings():
            # Its successor, atspi_action_get_name, is hidden in Python by
            # the accessible's own get_name.
            warnings.simplefilter("ignore", DeprecationWarning)
            names = [node.get_action_name(i) for i in range(node.get_n_actions())]
        if "Press" not in names:
            raise Failure("%s has no Press action, only %s" % (what, names))
        try:
            pressed = node.do_action(names.index("Press"))
        except Exception as e:
            # A press must answer at once, before what it opens is closed.
            raise Failure("pressing %s got no answer: %s" % (what, e))
        if not pressed:
            raise Failure("pressing %s through its action failed" % what)


def check_plot(grab, compare, reference_dir, image, workdir, Atspi, colours):
    """The image on the screen is the reference plot drawn in colours: the
    background, the upper side and the underside, each as (r, g, b); held
    against the reference by compare_plot."""
    reference = os.path.join(reference_dir, "default_505x385.png")
    width, height = png_size(reference)
    box = image.get_extents(Atspi.CoordType.SCREEN)
    if (box.width, box.height) != (width, height):
        raise Failure("Image1 is %d × %d on the screen, the reference %d × %d"
                      % (box.width, box.height, width, height))
    shot = os.path.join(workdir, "window.png")
    subprocess.run([grab, shot, str(box.x), str(box.y), str(box.width), str(box.height)],
                   check=True, timeout=WAIT)
    compared = subprocess.run(
        [compare, shot, reference, "0", "0"] +
        ["#%02x%02x%02x" % colour for colour in colours],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT)
    if compared.returncode != 0:
        kept = os.path.join(os.getcwd(), "atspi-e2e-window.png")
        os.replace(shot, kept)
        raise Failure("Image1 on the screen, %d × %d at %d, %d: %s; screenshot kept as %s"
                      % (box.width, box.height, box.x, box.y,
                         compared.stderr.decode(errors="replace").strip(), kept))


def colour_of(swatch):
    """A swatch's colour, from the #RRGGBB in its description."""
    text = swatch.get_description()
    found = re.search(r"#([0-9A-F]{6})\b", text)
    if not found:
        raise Failure("%r is described as %r, with no colour" % (swatch.get_name(), text))
    return tuple(int(found.group(1)[i:i + 2], 16) for i in (0, 2, 4))


def run(program, grab, compare, xvfb_script, reference_dir, workdir, servers, errors):
    # The accessibility bus puts its socket in the session's runtime
    # directory, not in the user's home where another run's would be.
    env = start_session(xvfb_script, workdir, servers, {
        "QT_ENABLE_HIGHDPI_SCALING": "0",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        # The picker's accessible names below are those of Qt's English
        # dialog.
        "LC_ALL": "C.UTF-8",
        "LANGUAGE": "en",
    })

    with log_file(workdir, "openbox") as log:
        servers["openbox"] = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                              stderr=log)
    wait_for("openbox to manage the screen", lambda: window_manager_ready(env))

    # The client reads its buses from the environment when it first starts.
    os.environ.clear()
    os.environ.update(env)
    reader = ScreenReader()
    Atspi = reader.Atspi

    # The pointer in the corner, off the swatches: a tool tip is a window of
    # its own, and would cover part of the screenshots.
    subprocess.run(["xdotool", "mousemove", "0", "0"], env=env, check=True, timeout=WAIT)
    with log_file(workdir, "program") as log:
        plot = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=log)
    servers["program"] = plot

    def window():
        if plot.poll() is not None:
            raise Failure("the program ended (status %d) before its window was seen"
                          % plot.returncode)
        app = reader.application(plot.pid)
        return app and reader.find(app, Atspi.Role.FRAME, "Form1")

    frame = wait_for("a frame named Form1 of the program", window)
    image = reader.find(frame, Atspi.Role.IMAGE, IMAGE_NAME)
    if image is None:
        raise Failure("no image named %r in Form1" % IMAGE_NAME)
    swatches = {}
    for name in SWATCHES:
        swatches[name] = reader.find(frame, Atspi.Role.PUSH_BUTTON, name)
        if swatches[name] is None:
            raise Failure("no push button named %r in Form1" % name)
        if swatches[name].get_state_set().contains(Atspi.StateType.FOCUSABLE):
            raise Failure("%r takes the focus" % name)
    underside = swatches[UNDERSIDE]
    if "#000080" not in underside.get_description():
        raise Failure("%r starts described as %r" % (UNDERSIDE, underside.get_description()))
    if "#000080" not in image.get_description():
        raise Failure("Image1 starts described as %r" % image.get_description())

    # The press returns at once; the picker opens after it.
    reader.press(underside, repr(UNDERSIDE))
    app = reader.application(plot.pid)
    picker = wait_for("the modal colour picker", lambda: reader.find(
        app, Atspi.Role.DIALOG, None, Atspi.StateType.MODAL))
    for name, value in zip(("Red:", "Green:", "Blue:"), RED):
        spin = reader.find(picker, Atspi.Role.SPIN_BUTTON, name)
        if spin is None:
            raise Failure("the picker has no spin button named %r" % name)
        if "Value" not in spin.get_interfaces() or not spin.set_current_value(float(value)):
            raise Failure("the picker's %r does not take %d" % (name, value))
    ok = reader.find(picker, Atspi.Role.PUSH_BUTTON, "OK")
    if ok is None:
        raise Failure("the picker has no OK button")
    reader.press(ok, "the picker's OK")

    wait_for("%r described with #FF0000" % UNDERSIDE,
             lambda: "#FF0000" in underside.get_description(), pump=reader.pump)
    wait_for("a description-change event telling #FF0000",
             lambda: any(name == UNDERSIDE and "#FF0000" in d
                         for name, d in reader.changes), pump=reader.pump)
    if "#FF0000" not in image.get_description():
        raise Failure("Image1 is described as %r after the choice" % image.get_description())
    wait_for("the picker to close", lambda: reader.find(
        app, Atspi.Role.DIALOG, None, Atspi.StateType.MODAL) is None)
    def plot_drawn_in_swatch_colours():
        # The window repaints from the event loop once the handler returns.
        colours = tuple(colour_of(swatches[name]) for name in SWATCHES)
        deadline = time.monotonic() + WAIT
        while True:
            try:
                check_plot(grab, compare, reference_dir, image, workdir, Atspi, colours)
                return
            except Failure:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)

    plot_drawn_in_swatch_colours()
    if colour_of(underside) != RED:
        raise Failure("%r is %s after red was chosen" % (UNDERSIDE, colour_of(underside)))

    button = reader.find(frame, Atspi.Role.PUSH_BUTTON, "Ok")
    if button is None:
        raise Failure("no push button named 'Ok' in Form1")

    def ok_has_focus():
        return button.get_state_set().contains(Atspi.StateType.FOCUSED)

    # The same from the keyboard: each swatch's shortcut, which the screen
    # reader reads as its keyboard shortcut, opens the picker preset to the
    # swatch's colour; the keyboard focus stays on "Ok" throughout.
    for name, key, chosen in SHORTCUTS:
        swatch = swatches[name]
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            binding = swatch.get_key_binding(0)
        if binding != key:
            raise Failure("%r's Press has the key binding %r, not %r" % (name, binding, key))
        wait_for("'Ok' to have the keyboard focus", ok_has_focus)
        preset = colour_of(swatch)
        subprocess.run(["xdotool", "key", key.lower()], env=env, check=True, timeout=WAIT)
        picker = wait_for("the modal colour picker after %s" % key, lambda: reader.find(
            app, Atspi.Role.DIALOG, None, Atspi.StateType.MODAL))
        spins = [reader.find(picker, Atspi.Role.SPIN_BUTTON, n) for n in ("Red:", "Green:", "Blue:")]
        if None in spins:
            raise Failure("the picker after %s has no Red, Green and Blue spin buttons" % key)
        shown = tuple(int(spin.get_current_value()) for spin in spins)
        if shown != preset:
            raise Failure("%s opened the picker at %s, not at %r's colour %s"
                          % (key, shown, name, preset))
        for spin, value in zip(spins, chosen):
            if not spin.set_current_value(float(value)):
                raise Failure("the picker's spin button does not take %d" % value)
        ok = reader.find(picker, Atspi.Role.PUSH_BUTTON, "OK")
        if ok is None:
            raise Failure("the picker has no OK button")
        reader.press(ok, "the picker's OK")
        wait_for("%r to take %s" % (name, chosen), lambda: colour_of(swatch) == chosen)
        wait_for("the picker to close", lambda: reader.find(
            app, Atspi.Role.DIALOG, None, Atspi.StateType.MODAL) is None)
        plot_drawn_in_swatch_colours()
        wait_for("'Ok' to have the keyboard focus after %s" % key, ok_has_focus)
        for other in swatches.values():
            if other.get_state_set().contains(Atspi.StateType.FOCUSED):
                raise Failure("%r has the keyboard focus" % other.get_name())
    reader.press(button, "'Ok'")
    status = status_after(plot, "'Ok' was pressed")
    if status != 0:
        with open(os.path.join(workdir, "program.log"), "rb") as log:
            said = log.read().decode(errors="replace").strip()
        raise Failure("the program ended with status %d after 'Ok': %s" % (status, said))
    keys_while_listening(program, env, reader, workdir, servers)
    reader.listener.deregister("object:property-change:accessible-description")


def keys_while_listening(program, env, reader, workdir, servers):
    """A second run, driven with the keyboard alone while the client listens
    for focus changes (as a screen reader does): Ctrl+3 opens the picker,
    Enter held a little confirms it, and Enter on "Ok" ends the program."""
    Atspi = reader.Atspi
    reader.listener.register("object:state-changed:focused")
    with log_file(workdir, "program-keys") as log:
        plot = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=log)
    servers["program"] = plot

    def ok_with_focus():
        if plot.poll() is not None:
            raise Failure("the program ended (status %d) before Enter on 'Ok'" % plot.returncode)
        app = reader.application(plot.pid)
        return app and reader.find(app, Atspi.Role.PUSH_BUTTON, "Ok", Atspi.StateType.FOCUSED)

    wait_for("'Ok' with the keyboard focus", ok_with_focus, pump=reader.pump)
    app = reader.application(plot.pid)
    subprocess.run(["xdotool", "key", "ctrl+3"], env=env, check=True, timeout=WAIT)
    wait_for("the modal colour picker after Ctrl+3", lambda: reader.find(
        app, Atspi.Role.DIALOG, None, Atspi.StateType.MODAL), pump=reader.pump)
    hold("Return", CONFIRM_HOLD, env)
    wait_for("the picker to close after Enter", lambda: reader.find(
        app, Atspi.Role.DIALOG, None, Atspi.StateType.MODAL) is None, pump=reader.pump)
    wait_for("'Ok' with the keyboard focus after the picker", ok_with_focus, pump=reader.pump)
    hold("Return", OK_HOLD, env)
    status = status_after(plot, "Enter on 'Ok', with a client listening")
    if status != 0:
        raise Failure("the program ended with status %d after Enter on 'Ok'" % status)
    reader.listener.deregister("object:state-changed:focused")


def main(argv):
    if len(argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    program, grab, compare, xvfb_script, reference_dir = argv[1:]
    errors, servers = [], {}
    started_below_bus = []
    with tempfile.TemporaryDirectory(prefix="atspi-e2e-") as workdir:
        try:
            run_collecting(errors, run, program, grab, compare, xvfb_script, reference_dir, workdir,
                           servers, errors)
        finally:
            end(servers.get("program"), "the program", errors)
            end(servers.get("openbox"), "openbox", errors)
            started_below_bus = end_session(servers, errors)
    if not started_below_bus and "session bus" in servers and not errors:
        errors.append("D-Bus started no accessibility bus for the program")
    for error in errors:
        print("FAIL: " + error, file=sys.stderr)
    if not errors:
        print("PASS: window, image and swatches found and worked through AT-SPI; %d processes "
              "D-Bus started for them ended with the session bus" % len(started_below_bus))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
