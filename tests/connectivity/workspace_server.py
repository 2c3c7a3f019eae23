#!/usr/bin/python3
"""A small HTTPS server for the connectivity tests: it plays a workspace server and an identity provider.

    workspace_server.py --cert CERT.pem --key KEY.pem --rules RULES.json --log REQUESTS.jsonl

It listens on 127.0.0.1 on a free port, prints "port N" on its standard output, and serves until its standard
input closes (so it never outlives the test that started it).

The rules file is read again for every request, so a test changes the answers by rewriting it:
    {"rules": [{"method": "POST", "path": "/token", "status": 200, "body": "...", "headers": {"X": "y"},
                "bodyBase64": "...", "bodyRepeat": ["a", 1000], "times": 1, "action": "respond" | "close" | "raw", "raw": "..."}]}
The first rule whose method and path (the request target, query included; or "pathPrefix", its beginning)
match answers; a rule with "times"
answers that many requests and is then passed over. "close" drops the connection without an answer, "raw" writes
the given text instead of an HTTP answer. A rule with "waitFor": N holds each answer until N requests have matched
it (for at most 30 seconds), so that N clients get their answers at the same moment; one with "delay": S answers after S
seconds, as a slow server does. Without a matching rule the answer is 404.

Every request is appended to the log as one JSON line: method, path, headers (names lower-cased), body (base64).
"""

import argparse
import base64
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time

used = {}
used_lock = threading.Lock()
arrived = {}
arrived_changed = threading.Condition()


def wait_for_others(rule):
    key = json.dumps(rule, sort_keys=True)
    with arrived_changed:
        arrived[key] = arrived.get(key, 0) + 1
        arrived_changed.notify_all()
        arrived_changed.wait_for(lambda: arrived[key] >= rule["waitFor"], timeout=30)


def load_rules(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f).get("rules", [])
    except (OSError, ValueError):
        return []


def pick_rule(rules, method, target):
    with used_lock:
        for index, rule in enumerate(rules):
            if rule.get("method", method) != method:
                continue
            if "pathPrefix" in rule:
                if not target.startswith(rule["pathPrefix"]):
                    continue
            elif rule.get("path") != target:
                continue
            times = rule.get("times")
            key = json.dumps(rule, sort_keys=True) + "#" + str(index)
            if times is not None and used.get(key, 0) >= times:
                continue
            used[key] = used.get(key, 0) + 1
            return rule
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": base64.b64encode(body).decode("ascii"),
        }
        with used_lock:
            with open(self.server.log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")

        rule = pick_rule(load_rules(self.server.rules_path), self.command, self.path)
        if rule is None:
            rule = {"status": 404, "body": ""}
        if "waitFor" in rule:
            wait_for_others(rule)
        if "delay" in rule:
            time.sleep(rule["delay"])
        action = rule.get("action", "respond")
        if action == "close":
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if action == "raw":
            self.wfile.write(rule.get("raw", "").encode("utf-8"))
            self.wfile.flush()
            self.close_connection = True
            return
        if "bodyBase64" in rule:
            payload = base64.b64decode(rule["bodyBase64"])
        elif "bodyRepeat" in rule:
            text, count = rule["bodyRepeat"]
            payload = text.encode("utf-8") * count
        else:
            payload = rule.get("body", "").encode("utf-8")
        self.send_response(rule.get("status", 200))
        for name, value in rule.get("headers", {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(payload)
        self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that refuses our certificate drops the handshake; that is expected here.
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--rules", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.rules_path = args.rules
    server.log_path = args.log
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)

    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdout.write("port %d\n" % server.server_address[1])
    sys.stdout.flush()
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
