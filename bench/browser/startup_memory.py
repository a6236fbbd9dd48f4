#!/usr/bin/env python3
"""Vantrel's start-up time beside Debian's chromium showing a copy of the same version page.

Runs the Vantrel comparison of bench/app/compare and prints its row; see that script for what is
counted and how the end is checked (the version page's own content on the screen, not a dark
pixel count, which an empty X screen already satisfies).

usage: startup_memory.py --build DIR [--pairs N]
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

if __name__ == "__main__":
    os.execv(sys.executable, [sys.executable, os.path.join(HERE, "..", "app", "compare"),
                              "--only", "vantrel"] + sys.argv[1:])
