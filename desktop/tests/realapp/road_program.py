"""What every road through the real tessarine program builds on: waiting for conditions, the
program started in a private desktop with its environment, its JSON log and its memory, and the
setting of a road (its output folder, a temporary folder and a loopback fake backend)."""

import glob
import json
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, HERE)

import devtools  # noqa: E402
from fake_backend import FakeBackend  # noqa: E402

# Every wait is for a condition (a window, a row, a log line, a page's state); its deadline only
# ends a wait that will never succeed, sized for a loaded two-core machine.
PATIENCE = 60


class Failure(Exception):
    pass


def fail(text):
    raise Failure(text)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, probe, timeout, app=None, interval=0.2):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = probe()
        if found:
            return found
        if app is not None:
            app.check_alive(what)
        time.sleep(interval)
    fail("timed out waiting for " + what)


def x(*args, check=True):
    r = subprocess.run(list(args), capture_output=True, text=True)
    if check and r.returncode != 0:
        fail(f"{' '.join(args)}: {r.stderr.strip()}")
    return r.stdout

def stop_process(proc, timeout=10):
    if proc is not None and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def program_env(backend_url, opened_log):
    """The environment of the program under test: the loopback backend, software rendering, a
    recording opener (it writes each request to `opened_log` and starts nothing: a road never
    starts the machine's own applications, a file manager or a browser taking the focus), none of
    the caller's log filter or test hooks."""
    env = dict(os.environ)
    env.update({
        "TESSARINE_BACKEND_URL": backend_url,
        "QT_QPA_PLATFORM": "xcb",
        "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu --disable-gpu-compositing",
        "LIBGL_ALWAYS_SOFTWARE": "1",
        "TESSARINE_TEST_OPENER": opened_log,
    })
    env.pop("TESSARINE_LOG", None)
    env.pop("TESSARINE_TEST_SCRIPT", None)
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    return env


# ---------------------------------------------------------------- the program's log
class Log:
    def __init__(self, folder):
        self.folder = folder
        self.lines = []
        self.offsets = {}

    def poll(self):
        for path in sorted(glob.glob(os.path.join(self.folder, "tessarine.log*"))):
            with open(path, "rb") as f:
                f.seek(self.offsets.get(path, 0))
                data = f.read()
            complete = data[: data.rfind(b"\n") + 1]
            self.offsets[path] = self.offsets.get(path, 0) + len(complete)
            for line in complete.decode("utf-8", errors="replace").splitlines():
                try:
                    self.lines.append(json.loads(line))
                except ValueError:
                    pass

    def find(self, predicate):
        self.poll()
        return next((l for l in self.lines if predicate(l)), None)

    def errors(self):
        self.poll()
        return [l for l in self.lines if l.get("level") == "ERROR"]


def message(line):
    return line.get("fields", {}).get("message", "")


# ---------------------------------------------------------------- memory
def tree_of(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            with open(f"/proc/{p}/task/{p}/children") as f:
                todo += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return out


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class MemoryWatch:
    """Peak resident memory of the program alone and with its web engine processes."""

    def __init__(self):
        self.pid = None
        self.peak_app = 0
        self.peak_all = 0
        self._stop = False
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        while not self._stop:
            pid = self.pid
            if pid:
                own = rss_kib(pid)
                total = sum(rss_kib(p) for p in tree_of(pid))
                self.peak_app = max(self.peak_app, own)
                self.peak_all = max(self.peak_all, total)
            time.sleep(0.5)


def cpu_seconds(pids):
    """User and system time the processes have spent so far."""
    total = 0.0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except (OSError, IndexError, ValueError):
            pass
    return total


# ---------------------------------------------------------------- the program
class App:
    def __init__(self, binary, env, out, memory):
        self.binary = binary
        self.env = env
        self.out = out
        self.memory = memory
        self.proc = None
        self.pages = {}
        self.runs = 0
        self.log = Log(os.path.join(env["XDG_DATA_HOME"], "tessarine", "logs"))
        self.port = None

    @property
    def data_dir(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "tessarine")

    def prefs(self):
        try:
            with open(os.path.join(self.data_dir, "prefs.json"), encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def db(self):
        return sqlite3.connect("file:" + os.path.join(self.data_dir, "tessarine.sqlite") + "?mode=ro", uri=True,
                               timeout=10)

    def rows(self, sql, args=()):
        """The rows of a query of the store; none while it is busy or not there yet."""
        try:
            with self.db() as con:
                return con.execute(sql, args).fetchall()
        except sqlite3.Error:
            return []

    def start(self):
        self.runs += 1
        self.port = free_port()
        env = dict(self.env, QTWEBENGINE_REMOTE_DEBUGGING=f"127.0.0.1:{self.port}")
        self.stderr = open(os.path.join(self.out, f"tessarine-run{self.runs}.stderr"), "w")
        self.proc = subprocess.Popen([self.binary], env=env, stdout=self.stderr, stderr=subprocess.STDOUT)
        self.memory.pid = self.proc.pid
        self.log.poll()
        mark = len(self.log.lines)

        def started():
            self.log.poll()
            return any(message(l) == "tessarine desktop started" for l in self.log.lines[mark:])
        wait_for('"tessarine desktop started"', started, 2 * PATIENCE, self)
        self.pages = {}
        for page in ("index.html", "tracker.html", "hud.html", "assess.html"):
            self.pages[page] = devtools.attach(self.port, "/" + page, page, timeout=PATIENCE)
        main = self.pages["index.html"]
        wait_for("the main page to render", lambda: main.evaluate(
            "document.readyState === 'complete' && !!document.getElementById('root')"), PATIENCE, self)

    def check_alive(self, what):
        if self.proc is not None and self.proc.poll() is not None:
            fail(f"tessarine exited with {self.proc.returncode} while waiting for {what}")

    def problems(self):
        out = []
        for page in self.pages.values():
            out += page.problems
        out += ["log ERROR: " + json.dumps(l.get("fields", {})) for l in self.log.errors()]
        return out

    def terminate(self, timeout=PATIENCE):
        if self.proc is None:
            return
        for page in self.pages.values():
            page.close()
        self.pages = {}
        self.proc.send_signal(signal.SIGTERM)
        try:
            code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            fail(f"SIGTERM did not end the program within {timeout} s")
        self.memory.pid = None
        self.proc = None
        self.stderr.close()
        if code != 0:
            fail(f"exit code {code} after SIGTERM")

    def kill(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


# ---------------------------------------------------------------- the steps
class RoadSetting:
    """What every road starts from: its output folder (emptied), a temporary folder of its own and
    a loopback fake backend, running."""

    def __init__(self, args, prefix):
        self.args = args
        self.out = os.path.abspath(args.out)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.backend = FakeBackend()
        self.backend.start()

    @staticmethod
    def attempt(body):
        """Runs the road's body: 0 when it passed, else 1 (its failure, or the test's own fault,
        printed)."""
        try:
            body()
            return 0
        except Failure as e:
            print("FAIL: " + str(e), flush=True)
        except Exception:  # a fault of the test itself
            traceback.print_exc()
        return 1

    def run_reading(self, readers):
        """Runs a reading road's `read_all`; however it ended, stops its `readers` (the browsers or
        viewers it opened, a list filled as it goes), ends the program (terminated when the road
        passed, killed in any case), prints the road's table and writes its summary. 0 when it
        passed, else 1."""
        code = 1
        try:
            code = self.attempt(self.read_all)
        finally:
            for reader in readers:
                reader.stop()
            try:
                if code == 0:
                    self.app.terminate()
            except Failure as e:
                print("FAIL: " + str(e), flush=True)
                code = 1
            self.app.kill()
            self.print_table()
            self.close(self.app, self.summary)
        print("PASS" if code == 0 else "FAILED", flush=True)
        return code

    def close(self, app, summary):
        """Stops the backend, writes summary.json, keeps the program's log beside it and removes the
        road's temporary folder."""
        self.backend.stop()
        with open(os.path.join(self.out, "summary.json"), "w") as f:
            json.dump(summary, f, indent=2)
        for path in glob.glob(os.path.join(app.data_dir, "logs", "tessarine.log*")):
            shutil.copy(path, self.out)
        shutil.rmtree(self.root, ignore_errors=True)


def in_private_desktop(script, needed=(), flags=()):
    """Runs `script --inner` with this command line in a private desktop with a window manager
    (scripts/desktop-session --wm and `flags`); 77 (skipped) when one of the `needed` files is
    missing."""
    for path in needed:
        if not os.path.exists(path):
            print(f"skipped: {path} is not installed (scripts/setup)", flush=True)
            return 77
    session = os.path.join(REPO, "scripts", "desktop-session")
    return subprocess.call(["bash", session, "--wm", *flags, "--", sys.executable, os.path.abspath(script), "--inner"]
                           + sys.argv[1:])
