#!/usr/bin/env python3
"""An RFC 3161 time-stamping authority on loopback, for tests/authenticode-keys.sh.

    tests/tsa.py CONFIG PORT_FILE

Answers every POST of a time-stamp query (application/timestamp-query) with
`openssl ts -reply -config CONFIG`, whose section tsa names the authority's
key and certificate. It listens on a free port of 127.0.0.1 and writes that
port to PORT_FILE once it listens.
"""

import http.server
import subprocess
import sys
import tempfile


class Authority(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with tempfile.NamedTemporaryFile() as request:
            request.write(query)
            request.flush()
            reply = subprocess.run(
                ["openssl", "ts", "-reply", "-config", sys.argv[1], "-queryfile", request.name],
                capture_output=True,
                check=False,
            )
        if reply.returncode != 0:
            self.send_error(500, reply.stderr.decode(errors="replace"))
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply.stdout)))
        self.end_headers()
        self.wfile.write(reply.stdout)

    def log_message(self, format, *args):  # pylint: disable=redefined-builtin
        pass


def main():
    server = http.server.HTTPServer(("127.0.0.1", 0), Authority)
    with open(sys.argv[2], "w", encoding="ascii") as port:
        port.write(f"{server.server_address[1]}\n")
    server.serve_forever()


if __name__ == "__main__":
    main()
