"""A small DevTools protocol client over WebSocket, standard library only: lists the targets of
a remote-debugging endpoint on 127.0.0.1, attaches to one page, evaluates script in it and
collects its console errors, uncaught exceptions and content-policy refusals."""

import base64
import json
import os
import socket
import struct
import threading
import time
import urllib.request


def targets(port):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=5) as r:
        return json.loads(r.read().decode("utf-8"))


class DevToolsError(Exception):
    pass


class Page:
    """One attached page. Events are kept; `problems` holds every console error, exception and
    policy violation seen since the attach (as short texts). A call waits `patience` seconds for
    its reply unless it is given its own timeout: a loaded machine answers late, not never."""

    def __init__(self, ws_url, label, domains=("Runtime.enable", "Log.enable", "Page.enable"), patience=20):
        self.label = label
        self.patience = patience
        self.problems = []
        self.console = []
        self._next = 0
        self._replies = {}
        self._cond = threading.Condition()
        self._closed = False
        self._sock = self._connect(ws_url)
        threading.Thread(target=self._reader, daemon=True).start()
        for domain in domains:
            self.call(domain)

    # ---- WebSocket
    def _connect(self, url):
        assert url.startswith("ws://")
        rest = url[len("ws://"):]
        hostport, _, path = rest.partition("/")
        host, _, port = hostport.partition(":")
        if host not in ("127.0.0.1", "localhost"):
            raise DevToolsError("the debugging endpoint is not on the loopback: " + url)
        sock = socket.create_connection((host, int(port or 80)), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        request = (f"GET /{path} HTTP/1.1\r\nHost: {hostport}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
        sock.sendall(request.encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = sock.recv(1)
            if not chunk:
                raise DevToolsError("the debugging endpoint closed the handshake")
            head += chunk
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise DevToolsError("handshake refused: " + head.split(b"\r\n", 1)[0].decode(errors="replace"))
        sock.settimeout(None)
        return sock

    def _send_text(self, text):
        data = text.encode("utf-8")
        header = bytearray([0x81])
        n = len(data)
        if n < 126:
            header.append(0x80 | n)
        elif n < 65536:
            header.append(0x80 | 126)
            header += struct.pack(">H", n)
        else:
            header.append(0x80 | 127)
            header += struct.pack(">Q", n)
        mask = os.urandom(4)
        header += mask
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
        self._sock.sendall(bytes(header) + masked)

    def _recv_exact(self, n):
        out = b""
        while len(out) < n:
            chunk = self._sock.recv(n - len(out))
            if not chunk:
                raise EOFError
            out += chunk
        return out

    def _recv_message(self):
        parts = []
        while True:
            b0, b1 = self._recv_exact(2)
            opcode = b0 & 0x0F
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._recv_exact(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._recv_exact(8))[0]
            if b1 & 0x80:
                mask = self._recv_exact(4)
                payload = bytes(b ^ mask[i % 4] for i, b in enumerate(self._recv_exact(n)))
            else:
                payload = self._recv_exact(n)
            if opcode == 0x8:
                raise EOFError
            if opcode == 0x9:  # ping: answer with a pong
                self._sock.sendall(bytes([0x8A, 0x80]) + os.urandom(4))
                continue
            if opcode in (0x1, 0x2, 0x0):
                parts.append(payload)
                if b0 & 0x80:
                    return b"".join(parts).decode("utf-8", errors="replace")

    def _reader(self):
        try:
            while True:
                msg = json.loads(self._recv_message())
                if "id" in msg:
                    with self._cond:
                        self._replies[msg["id"]] = msg
                        self._cond.notify_all()
                else:
                    self._event(msg.get("method", ""), msg.get("params", {}))
        except (EOFError, OSError, ValueError):
            with self._cond:
                self._closed = True
                self._cond.notify_all()

    def _event(self, method, params):
        if method == "Runtime.consoleAPICalled":
            text = " ".join(str(a.get("value", a.get("description", ""))) for a in params.get("args", []))
            self.console.append((params.get("type"), text))
            if params.get("type") in ("error", "assert"):
                self.problems.append(f"{self.label}: console.{params.get('type')}: {text}")
        elif method == "Runtime.exceptionThrown":
            d = params.get("exceptionDetails", {})
            text = d.get("exception", {}).get("description") or d.get("text", "")
            self.problems.append(f"{self.label}: uncaught: {text}")
        elif method == "Log.entryAdded":
            e = params.get("entry", {})
            text = e.get("text", "")
            if e.get("level") == "error" or "Content Security Policy" in text or "Refused to" in text:
                self.problems.append(f"{self.label}: {e.get('source')} {e.get('level')}: {text}")

    def call(self, method, params=None, timeout=None):
        timeout = self.patience if timeout is None else timeout
        with self._cond:
            self._next += 1
            ident = self._next
        self._send_text(json.dumps({"id": ident, "method": method, "params": params or {}}))
        deadline = time.time() + timeout
        with self._cond:
            while ident not in self._replies:
                if self._closed:
                    raise DevToolsError(f"{self.label}: connection closed during {method}")
                left = deadline - time.time()
                if left <= 0:
                    raise DevToolsError(f"{self.label}: no reply to {method}")
                self._cond.wait(left)
            reply = self._replies.pop(ident)
        if "error" in reply:
            raise DevToolsError(f"{self.label}: {method}: {reply['error']}")
        return reply.get("result", {})

    def evaluate(self, expression, timeout=None):
        """The value of an expression (promises awaited), as JSON-able data."""
        r = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True, "awaitPromise": True},
                      timeout=timeout)
        if "exceptionDetails" in r:
            d = r["exceptionDetails"]
            raise DevToolsError(f"{self.label}: {d.get('exception', {}).get('description') or d.get('text')}")
        return r.get("result", {}).get("value")

    def close(self):
        try:
            self._sock.close()
        except OSError:
            pass


def attach(port, url_suffix, label=None, timeout=30):
    """Attaches to the first page whose address ends with url_suffix (waiting for it); the page's
    calls then wait as long for their replies."""
    deadline = time.time() + timeout
    last = None
    while time.time() < deadline:
        try:
            for t in targets(port):
                if t.get("type") == "page" and t.get("url", "").split("?")[0].split("#")[0].endswith(url_suffix):
                    return Page(t["webSocketDebuggerUrl"], label or url_suffix, patience=timeout)
        except (OSError, ValueError) as e:
            last = e
        time.sleep(0.25)
    raise DevToolsError(f"no page {url_suffix} on the debugging endpoint ({last})")


class BidiSession(Page):
    """A WebDriver BiDi session (the remote protocol of Firefox, --remote-debugging-port) over the
    same WebSocket client: script in the tab that shows `url_part`, and navigation. Every call
    waits `timeout` seconds for its reply, `session.new` included."""

    def __init__(self, port, url_part, label="firefox", timeout=30):
        deadline = time.time() + timeout
        while True:
            try:
                super().__init__(f"ws://127.0.0.1:{port}/session", label, domains=(), patience=timeout)
                break
            except (OSError, DevToolsError):
                if time.time() > deadline:
                    raise
                time.sleep(0.25)
        self.call("session.new", {"capabilities": {}})
        self.url_part = url_part

    def context(self):
        for c in self.call("browsingContext.getTree", {}).get("contexts", []):
            if self.url_part in c.get("url", ""):
                return c["context"]
        raise DevToolsError(f"{self.label}: no tab shows {self.url_part}")

    def evaluate(self, expression, timeout=None):
        r = self.call("script.evaluate", {"expression": expression, "target": {"context": self.context()},
                                          "awaitPromise": True, "resultOwnership": "none"}, timeout=timeout)
        if r.get("type") == "exception":
            raise DevToolsError(f"{self.label}: {r.get('exceptionDetails', {}).get('text')}")
        value = r.get("result", {})
        return value.get("value") if value.get("type") in ("string", "number", "boolean") else None

    def navigate(self, url, url_part):
        context = self.context()
        self.call("browsingContext.navigate", {"context": context, "url": url, "wait": "complete"}, timeout=max(60, self.patience))
        self.url_part = url_part
