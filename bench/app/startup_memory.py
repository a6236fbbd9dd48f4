#!/usr/bin/env python3
"""Velmora's start-up time and peak memory beside Debian's chromium on the same home page.

Runs the first two comparisons of bench/app/compare (start to the home page drawn, peak PSS) and
prints their rows; see that script for what is counted and how the end is checked.

usage: startup_memory.py --build DIR [--pairs N]
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

if __name__ == "__main__":
    os.execv(sys.executable, [sys.executable, os.path.join(HERE, "compare"), "--only", "velmora"]
             + sys.argv[1:])
