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
focus on "Ok" all along; last it presses "Ok".

Everything the test starts it ends, also on failure, and it checks that the
accessibility bus and registry are gone once its session bus has ended.

Usage: test_atspi.py PROGRAM GRAB_SCREEN COMPARE_PLOT XVFB REFERENCE_DIR
(XVFB: scripts/xvfb, which starts the private X server as every test does.)
"""

import os
import struct
import subprocess
import sys
import tempfile
import time
import warnings

# Seconds any one wait on the program or the servers may take: the limit for
# the sanitizer build on two busy cores, as the C++ tests' kWaitMs.
WAIT = 20.0

UNDERSIDE = "График (низ)"
SWATCHES = ("Фон", "График (верх)", UNDERSIDE)
IMAGE_NAME = "График поверхности z = sin(y²) + x·y"
RED = (255, 0, 0)
# Each swatch, the key that opens the picker for it, and a colour chosen there.
SHORTCUTS = (("Фон", "Ctrl+1", (255, 255, 0)), ("График (верх)", "Ctrl+2", (0, 128, 0)),
             (UNDERSIDE, "Ctrl+3", (0, 0, 255)))


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=WAIT, pump=None):
    """Calls probe() until it returns something true; fails saying what was
    awaited when the time is up."""
    deadline = time.monotonic() + timeout
    while True:
        if pump:
            pump()
        found = probe()
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failure("after %.0f s still waiting for %s" % (timeout, what))
        time.sleep(0.05)


def read_fd_line(fd, what):
    """The first line a server writes to its pipe, e.g. its display or bus."""
    data = b""
    deadline = time.monotonic() + WAIT
    os.set_blocking(fd, False)
    while b"\n" not in data:
        try:
            chunk = os.read(fd, 4096)
            if not chunk:
                raise Failure("%s ended without saying where it listens" % what)
            data += chunk
        except BlockingIOError:
            if time.monotonic() > deadline:
                raise Failure("%s did not say where it listens within %.0f s" % (what, WAIT))
            time.sleep(0.02)
    return data.split(b"\n", 1)[0].decode().strip()


def log_file(workdir, what):
    return open(os.path.join(workdir, what.replace(" ", "-") + ".log"), "wb")


def start_server(argv, what, workdir, env=None):
    """Starts a server that writes its address to a pipe whose descriptor
    replaces FD in argv; returns the process and the address."""
    read_end, write_end = os.pipe()
    argv = [a.replace("FD", str(write_end)) for a in argv]
    with log_file(workdir, what) as log:
        process = subprocess.Popen(argv, pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=log, env=env)
    os.close(write_end)
    try:
        return process, read_fd_line(read_end, what)
    finally:
        os.close(read_end)


def started_for(address):
    """The processes, other than this one, whose environment names the
    session bus at address: those D-Bus started on demand for it and
    whatever they started (D-Bus detaches them from itself, so they are not
    its children). The address holds the bus's own random id."""
    wanted = ("DBUS_SESSION_BUS_ADDRESS=" + address).encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if wanted in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue
    return found


def alive(pid):
    """True while pid runs; a process that has ended but is not yet reaped
    (a zombie) has ended."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def command_of(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return "?"


def end(process, what, errors):
    """Ends a process the test started, and reaps it."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(WAIT)
    except subprocess.TimeoutExpired:
        errors.append("%s did not end when asked; killed" % what)
        process.kill()
        process.wait(WAIT)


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
    """A swatch's colour, from the #RRGGBB that ends its description."""
    text = swatch.get_description()
    try:
        return tuple(int(text[-6:][i:i + 2], 16) for i in (0, 2, 4))
    except ValueError:
        raise Failure("%r is described as %r, with no colour" % (swatch.get_name(), text))


def run(program, grab, compare, xvfb_script, reference_dir, workdir, servers, errors):
    xvfb, display = start_server([xvfb_script, "FD"], "Xvfb", workdir)
    servers["Xvfb"] = xvfb
    env = dict(os.environ)
    for name in ("AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS"):
        env.pop(name, None)
    env.update({
        "DISPLAY": ":" + display,
        # The accessibility bus puts its socket here, not in the user's home
        # where another run's would be.
        "XDG_RUNTIME_DIR": workdir,
        "XDG_CONFIG_HOME": workdir,
        "QT_QPA_PLATFORM": "xcb",
        "QT_ENABLE_HIGHDPI_SCALING": "0",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        # The picker's accessible names below are those of Qt's English
        # dialog.
        "LC_ALL": "C.UTF-8",
        "LANGUAGE": "en",
    })
    # What D-Bus starts on demand gets the bus's environment: this X server
    # and this runtime directory, never the user's own.
    bus, address = start_server(
        ["dbus-daemon", "--session", "--nofork", "--print-address=FD"], "the session bus",
        workdir, env)
    servers["session bus"] = bus
    servers["bus address"] = address
    env["DBUS_SESSION_BUS_ADDRESS"] = address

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
    if not underside.get_description().endswith("#000080"):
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
             lambda: underside.get_description().endswith("#FF0000"), pump=reader.pump)
    wait_for("a description-change event telling #FF0000",
             lambda: any(name == UNDERSIDE and d.endswith("#FF0000")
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
    try:
        status = plot.wait(WAIT)
    except subprocess.TimeoutExpired:
        raise Failure("the program was still running %.0f s after 'Ok' was pressed" % WAIT)
    if status != 0:
        with open(os.path.join(workdir, "program.log"), "rb") as log:
            said = log.read().decode(errors="replace").strip()
        raise Failure("the program ended with status %d after 'Ok': %s" % (status, said))
    reader.listener.deregister("object:property-change:accessible-description")


def main(argv):
    if len(argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    program, grab, compare, xvfb_script, reference_dir = argv[1:]
    errors, servers = [], {}
    started_below_bus = []
    with tempfile.TemporaryDirectory(prefix="atspi-e2e-") as workdir:
        try:
            run(program, grab, compare, xvfb_script, reference_dir, workdir, servers, errors)
        except Failure as e:
            errors.append(str(e))
        except Exception as e:  # an AT-SPI call that failed, a missing tool
            errors.append("%s: %s" % (type(e).__name__, e))
        finally:
            end(servers.get("program"), "the program", errors)
            bus = servers.get("session bus")
            if bus is not None:
                # What D-Bus started on demand: the accessibility bus
                # launcher, its bus and the registry.
                started_below_bus = started_for(servers["bus address"])
                print("started by D-Bus: %s" % [command_of(p) for p in started_below_bus])
                end(bus, "the session bus", errors)
                try:
                    wait_for("the accessibility bus and registry to end with the session bus",
                             lambda: not any(alive(p) for p in started_below_bus))
                except Failure as e:
                    left = [(p, command_of(p)) for p in started_below_bus if alive(p)]
                    errors.append("%s: %s" % (e, left))
                    for pid, _ in left:
                        os.kill(pid, 9)
            end(servers.get("Xvfb"), "Xvfb", errors)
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
