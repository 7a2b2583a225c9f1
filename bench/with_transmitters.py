#!/usr/bin/env python3
"""Runs a command with COUNT transmitters plugged in (none, or one): a fake sysfs and /dev that
list them, as the end-to-end tests make them. Every start-up measure runs so, whatever its count,
so that all see the same /dev. Runs inside a private mount namespace:

    unshare -m python3 with_transmitters.py COUNT COMMAND [ARGS...]"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "network"))
import end_to_end  # noqa: E402

nodes = end_to_end.fake_transmitters(int(sys.argv[1]))
for fd in nodes + end_to_end.TERMINALS:
    os.set_inheritable(fd, True)  # the nodes stay up, and take the announcements
os.execvp(sys.argv[2], sys.argv[2:])
