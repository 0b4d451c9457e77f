#!/usr/bin/env python3
"""Runs a command at a terminal of its own and types an answer when asked, for tests/sign-check.

    tests/at-terminal.py PROMPT ANSWER COMMAND...

Runs COMMAND on a new pseudo-terminal (TERM=vt100), as at a user's terminal:
once its output shows PROMPT (as gpg-agent's pinentry draws it there), types
ANSWER and Enter. Prints "asked" or "not asked", and exits with COMMAND's
exit status (124 when it runs longer than a minute).
"""

import os
import pty
import select
import sys
import time


def main():
    prompt, answer, command = sys.argv[1].encode(), sys.argv[2].encode(), sys.argv[3:]
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "vt100"
        os.execvp(command[0], command)
    seen, asked = b"", False
    deadline = time.time() + 60
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.5)
        if not ready:
            continue
        try:
            data = os.read(fd, 4096)
        except OSError:  # the terminal closed: the command ended
            break
        if not data:
            break
        seen += data
        if not asked and prompt in seen:
            time.sleep(0.5)  # pinentry is drawn; let it wait for input
            os.write(fd, answer + b"\r")
            asked = True
    else:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        print("asked" if asked else "not asked")
        sys.exit(124)
    _, status = os.waitpid(pid, 0)
    print("asked" if asked else "not asked")
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
