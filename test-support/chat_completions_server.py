#!/usr/bin/env python3
"""A loopback HTTP server that answers as the tests script it and records every request.

    chat_completions_server.py SCRIPT LOG [PORT]

SCRIPT holds a JSON array of answers; the n-th request since the script last changed
gets answer n (the last one once they run out). An answer is an object with
"status" (default 200), "body" (text) or "body_base64", "headers" (object),
"delay" (seconds to wait before the status line) and "stall" (seconds to wait after
half of the body, the promised length never sent). Every request is appended to LOG as
one JSON line: method, path, headers (a list of [name, value]) and body. A client that
hangs up during a delay is not answered, and its request's path is appended to
LOG.aborted as one JSON line.
The port (PORT when given, else one the system chose) is written on standard output;
the server ends when standard input closes.
"""
import base64
import http.server
import json
import os
import select
import socket
import sys
import threading
import time

script_path, log_path = sys.argv[1], sys.argv[2]
lock = threading.Lock()
state = {"script": None, "count": 0}


def next_answer():
    with lock:
        with open(script_path, encoding="utf-8") as f:
            text = f.read()
        if text != state["script"]:
            state["script"], state["count"] = text, 0
        answers = json.loads(text) or [{}]
        answer = answers[min(state["count"], len(answers) - 1)]
        state["count"] += 1
        return answer


def hung_up(connection, seconds):
    """Waits `seconds`, or until the client closes its end (True)."""
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return False
        readable, _, _ = select.select([connection], [], [], min(left, 0.1))
        if not readable:
            continue
        try:
            if connection.recv(1, socket.MSG_PEEK) == b"":
                return True
        except OSError:
            return True
        time.sleep(min(left, 0.1))  # the next request already waits: only time passes


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        record = {"method": self.command, "path": self.path, "headers": [[k, v] for k, v in self.headers.items()],
                  "body": body.decode("utf-8", "replace")}
        with lock:
            with open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(record, ensure_ascii=False) + "\n")
        answer = next_answer()
        if hung_up(self.connection, answer.get("delay", 0)):
            with lock:
                with open(log_path + ".aborted", "a", encoding="utf-8") as aborted:
                    aborted.write(json.dumps({"path": self.path}) + "\n")
            self.close_connection = True
            return
        data = base64.b64decode(answer["body_base64"]) if "body_base64" in answer else answer.get("body", "").encode()
        self.send_response(answer.get("status", 200))
        for name, value in answer.get("headers", {"Content-Type": "application/json"}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if "stall" in answer:
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            time.sleep(answer["stall"])
            self.close_connection = True
            return
        self.wfile.write(data)

    do_GET = do_POST = do_PUT = do_MKCOL = do_PROPFIND = handle_any


server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[3]) if len(sys.argv) > 3 else 0), Handler)
server.daemon_threads = True
threading.Thread(target=server.serve_forever, daemon=True).start()
print(server.server_address[1], flush=True)
sys.stdin.read()
os._exit(0)
