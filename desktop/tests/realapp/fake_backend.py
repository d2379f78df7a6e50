"""A loopback fake of the cloud backend for the real-app test (standard library only): accounts
with bearer and rotating refresh tokens on "/v1/auth/", the bearer token checked on every other
"/v1/" route, scripted JSON answers per route, and a log of every request (without secrets).
It can be stopped and started again on the same port, to take the backend away and bring it
back."""

import json
import secrets
import socket
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class FakeBackend:
    def __init__(self):
        self.lock = threading.Lock()
        self.accounts = {}          # email -> {"password", "name", "id"}
        self.access = {}            # bearer token -> email
        self.refresh = {}           # refresh token -> email
        self.routes = {}            # (method, path) -> callable(body, email) -> (status, json)
        self.log = []               # {"method", "path", "status", "keys"}
        self.server = None
        self.port = 0
        self.connections = set()    # open client connections, cut when the backend goes away

    # ---- lifetime
    def start(self, port=0):
        backend = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def setup(self):
                super().setup()
                with backend.lock:
                    backend.connections.add(self.connection)

            def finish(self):
                try:
                    super().finish()
                finally:
                    with backend.lock:
                        backend.connections.discard(self.connection)

            def _handle(self):
                length = int(self.headers.get("Content-Length") or 0)
                raw = self.rfile.read(length) if length else b""
                status, body = backend.answer(self.command, self.path, raw, self.headers.get("Authorization", ""))
                data = json.dumps(body).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            do_GET = do_POST = do_PATCH = do_PUT = do_DELETE = _handle

        ThreadingHTTPServer.allow_reuse_address = True
        self.server = ThreadingHTTPServer(("127.0.0.1", port or self.port), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self.port

    def stop(self):
        """Takes the backend away: no more connections, and the kept-alive ones are cut."""
        if self.server is not None:
            self.server.shutdown()
            self.server.server_close()
            self.server = None
        with self.lock:
            open_ones = list(self.connections)
        for c in open_ones:
            try:
                c.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    # ---- set-up
    def add_account(self, email, password, name=None):
        with self.lock:
            self.accounts[email] = {"password": password, "name": name, "id": "acct-" + str(len(self.accounts) + 1)}

    def on(self, method, path, handler):
        with self.lock:
            self.routes[(method, path)] = handler

    def requests_to(self, method, path):
        with self.lock:
            return [r for r in self.log if r["method"] == method and r["path"] == path]

    # ---- answers
    def _tokens(self, email):
        access, refresh = "acc-" + secrets.token_hex(12), "ref-" + secrets.token_hex(12)
        self.access[access] = email
        self.refresh[refresh] = email
        return {"access": access, "refresh": refresh, "token_type": "bearer"}

    def answer(self, method, target, raw, authorization):
        path = target.split("?", 1)[0]
        try:
            body = json.loads(raw) if raw else None
        except ValueError:
            body = None
        text = (lambda k: body.get(k) if isinstance(body, dict) and isinstance(body.get(k), str) else "")
        with self.lock:
            status, reply = self._answer_locked(method, path, body, text, authorization)
            keys = sorted(body.keys()) if isinstance(body, dict) else []
            self.log.append({"method": method, "path": path, "status": status, "keys": keys,
                             "body": None if path.startswith("/v1/auth/") else body})
        return status, reply

    def _answer_locked(self, method, path, body, text, authorization):
        if method == "POST" and path == "/v1/auth/login":
            acct = self.accounts.get(text("email"))
            if acct is None or acct["password"] != text("password"):
                return 401, {"detail": "Invalid credentials"}
            return 200, self._tokens(text("email"))
        if method == "POST" and path == "/v1/auth/register":
            if text("email") in self.accounts:
                return 409, {"detail": "Email already registered"}
            self.accounts[text("email")] = {"password": text("password"), "name": text("name") or None,
                                            "id": "acct-" + str(len(self.accounts) + 1)}
            return 200, self._tokens(text("email"))
        if method == "POST" and path == "/v1/auth/refresh":
            email = self.refresh.pop(text("refresh"), None)
            if email is None:
                return 401, {"detail": "Invalid refresh token"}
            return 200, self._tokens(email)
        if method == "POST" and path == "/v1/auth/logout":
            self.refresh.pop(text("refresh"), None)
            return 200, {"ok": True}
        if not path.startswith("/v1/"):
            return 404, {"detail": "Not Found"}
        token = authorization[len("Bearer "):] if authorization.startswith("Bearer ") else ""
        email = self.access.get(token)
        if email is None:
            return 401, {"detail": "Not authenticated"}
        if path == "/v1/me" and method in ("GET", "PATCH"):
            acct = self.accounts.get(email, {"id": "acct-0", "name": None})
            if method == "PATCH" and isinstance(body, dict) and "name" in body:
                acct["name"] = body["name"] if isinstance(body["name"], str) else None
            return 200, {"id": acct["id"], "email": email, "name": acct.get("name"),
                         "created_at": "2026-01-01T00:00:00Z"}
        handler = self.routes.get((method, path))
        if handler is not None:
            return handler(body, email)
        return 404, {"detail": "Not Found"}
