#!/usr/bin/env python3
"""Writes a reproducible tree for the scan benchmark.

usage: make_tree.py DIR small   -> 100,000 files of 0-16 KiB, about 30% duplicate contents,
                                   spread over nested folders
       make_tree.py DIR large   -> 16 files of 64 MiB (1 GiB)
       make_tree.py DIR million -> 1,000,000 files of 0-1 KiB, about 30% duplicate contents,
                                   1,000 folders of 1,000 files
"""
import os
import random
import sys


def small(root, files=100_000):
    rng = random.Random(20261215)
    contents = []
    for i in range(files):
        folder = os.path.join(root, f"year{i % 7}", f"album{(i // 7) % 50}", f"day{(i // 350) % 40}")
        os.makedirs(folder, exist_ok=True)
        if contents and rng.random() < 0.3:
            data = rng.choice(contents)
        else:
            data = rng.randbytes(rng.randint(0, 16 * 1024))
            if len(contents) < 5000:
                contents.append(data)
        with open(os.path.join(folder, f"IMG_{i:06d}.jpg"), "wb") as f:
            f.write(data)


def million(root, files=1_000_000, per_folder=1000):
    rng = random.Random(1000000)
    contents = []
    folder = None
    for i in range(files):
        if i % per_folder == 0:
            folder = os.path.join(root, f"year{i // 100_000}", f"album{(i // per_folder) % 100:02d}")
            os.makedirs(folder, exist_ok=True)
        if contents and rng.random() < 0.3:
            data = rng.choice(contents)
        else:
            data = rng.randbytes(rng.randint(0, 1024))
            if len(contents) < 20000:
                contents.append(data)
        with open(os.path.join(folder, f"IMG_{i:07d}.jpg"), "wb") as f:
            f.write(data)


def large(root, files=16, size=64 * 1024 * 1024):
    rng = random.Random(7)
    os.makedirs(root, exist_ok=True)
    block = rng.randbytes(1024 * 1024)
    for i in range(files):
        with open(os.path.join(root, f"video{i:02d}.mp4"), "wb") as f:
            for b in range(size // len(block)):
                f.write(bytes([i, b % 256]) + block[2:])


if __name__ == "__main__":
    root, kind = sys.argv[1], sys.argv[2]
    {"small": small, "large": large, "million": million}[kind](root)
