"""A loopback HTTP server for the client tests: echoes what it received.

Prints its port on the first line of standard output, then serves until its
standard input closes (so it never outlives the test)."""
import http.server
import json
import sys
import threading


class Echo(http.server.BaseHTTPRequestHandler):
    def _answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        if self.path.startswith("/status/"):
            code = int(self.path.split("/")[2])
            payload = b"missing" if code == 404 else b"status"
            self.send_response(code)
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)
            return
        if self.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", "/landed")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path.startswith("/elsewhere?to="):
            self.send_response(302)
            self.send_header("Location", self.path[len("/elsewhere?to="):])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path == "/binary":
            payload = b"\xff\xfe\x00"
            self.send_response(200)
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)
            return
        echo = {
            "method": self.command,
            "path": self.path,
            "body": body,
            "has_length": "Content-Length" in self.headers,
            "content_type": self.headers.get("Content-Type"),
            "headers": [[k, v] for k, v in self.headers.items()],
        }
        payload = json.dumps(echo, sort_keys=True).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = _answer

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Echo)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdout.write(f"{server.server_address[1]}\n")
sys.stdout.flush()
sys.stdin.read()
server.shutdown()
