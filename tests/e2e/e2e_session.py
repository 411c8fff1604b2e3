"""What the end-to-end tests in Python share: waiting with a deadline,
servers that say where they listen, a session of the test's own (an X
server, a session bus and the environment that names them) and its end,
the processes a session bus started, ending what a test started, a key held
as a hand holds it, and whether a window manager runs."""

import os
import subprocess
import time

# Seconds any one wait on the program or the servers may take: the limit for
# the sanitizer build on two busy cores, as the C++ tests' kWaitMs.
WAIT = 20.0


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
    replaces FD in argv; returns the process and the address. The kernel
    ends the server when this process ends, however that comes (a test
    ended by ctest's time limit gets no chance to end what it started)."""
    read_end, write_end = os.pipe()
    argv = ["setpriv", "--pdeathsig", "KILL", "--"] + [a.replace("FD", str(write_end))
                                                       for a in argv]
    with log_file(workdir, what) as log:
        process = subprocess.Popen(argv, pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=log, env=env)
    os.close(write_end)
    try:
        return process, read_fd_line(read_end, what)
    finally:
        os.close(read_end)



def start_session(xvfb_script, workdir, servers, settings, unset=()):
    """Starts the test's own X server and session bus and returns the
    environment that names them: the test's own without the user's bus
    addresses (nor the names in unset), every server's socket and every
    client's settings in workdir (XDG_RUNTIME_DIR, XDG_CONFIG_HOME), Qt on
    X11, and settings over that. What D-Bus starts on demand gets it too:
    this X server and this runtime directory, never the user's own. servers
    takes the X server as "Xvfb", the bus as "session bus" and its address
    as "bus address", for end_session."""
    xvfb, display = start_server([xvfb_script, "FD"], "Xvfb", workdir)
    servers["Xvfb"] = xvfb
    env = dict(os.environ)
    for name in ("AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS",
                 *unset):
        env.pop(name, None)
    env.update({"DISPLAY": ":" + display, "XDG_RUNTIME_DIR": workdir,
                "XDG_CONFIG_HOME": workdir, "QT_QPA_PLATFORM": "xcb"})
    env.update(settings)
    bus, address = start_server(
        ["dbus-daemon", "--session", "--nofork", "--print-address=FD"], "the session bus",
        workdir, env)
    servers["session bus"] = bus
    servers["bus address"] = address
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    return env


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


def run_collecting(errors, body, *args):
    """Runs body(*args); its failure, or any other error (an AT-SPI call
    that failed, a tool that is missing or failed), goes into errors."""
    try:
        body(*args)
    except Failure as e:
        errors.append(str(e))
    except Exception as e:
        errors.append("%s: %s" % (type(e).__name__, e))


def status_after(process, after):
    """The status the program ends with after what the test did (after:
    what that was, for the failure); a failure if it still runs WAIT
    seconds later."""
    try:
        return process.wait(WAIT)
    except subprocess.TimeoutExpired:
        raise Failure("the program was still running %.0f s after %s" % (WAIT, after))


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


def hold(key, seconds, env):
    """Presses key, holds it down for seconds, lets it go: a hand's press."""
    subprocess.run(["xdotool", "keydown", key], env=env, check=True, timeout=WAIT)
    time.sleep(seconds)
    subprocess.run(["xdotool", "keyup", key], env=env, check=True, timeout=WAIT)


def window_manager_ready(env):
    """Whether a window manager has named itself on the root window."""
    said = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=WAIT)
    return b"window id" in said.stdout


def end_session(servers, errors):
    """Ends what start_session started, once the test has ended its own
    clients: the session bus, checking that what D-Bus started on demand for
    it (the accessibility bus launcher, its bus and the registry, and
    whatever else a test's clients asked for) ends with it, killing and
    reporting what does not; then the X server. Returns the processes D-Bus
    started."""
    started = []
    bus = servers.get("session bus")
    if bus is not None:
        started = started_for(servers["bus address"])
        print("started by D-Bus: %s" % [command_of(p) for p in started])
        end(bus, "the session bus", errors)
        try:
            wait_for("what D-Bus started to end with the session bus",
                     lambda: not any(alive(p) for p in started))
        except Failure as e:
            left = [(p, command_of(p)) for p in started if alive(p)]
            errors.append("%s: %s" % (e, left))
            for pid, _ in left:
                os.kill(pid, 9)
    end(servers.get("Xvfb"), "Xvfb", errors)
    return started
