#!/usr/bin/env python3
"""A static web server on loopback whose every answer comes late, for tests/repo-update-check.

    tests/slow-http.py ROOT DELAY PORT_FILE

Serves the files under ROOT as any static server does (following symbolic
links, looking each path up when the request arrives), each answer DELAY
seconds after its request, as over a slow link: a client's requests are that
far apart, and whatever changes in between shows. It listens on a free port
of 127.0.0.1, one thread a request, and writes that port to PORT_FILE once it
listens.
"""

import functools
import http.server
import os
import sys
import time


class Slow(http.server.SimpleHTTPRequestHandler):
    delay = 0.0

    def send_head(self):
        time.sleep(self.delay)
        return super().send_head()

    def log_message(self, format, *args):
        pass


def main():
    root, delay, port_file = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    Slow.delay = delay
    handler = functools.partial(Slow, directory=root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    with open(port_file + ".new", "w") as out:
        out.write(f"{server.server_address[1]}\n")
    # Renamed into place, so that a reader never sees half the number.
    os.rename(port_file + ".new", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
