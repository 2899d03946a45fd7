#!/usr/bin/env python3
"""Writes a seeded Data.txt workload to standard output.

Names: example, ring-N, complete-K-P, random-N-D-W (N nodes of out-degree D
and a W-element random walk), bignodes-N, chain-N (N lines `i:i+1` and the
path 1,2: a graph as large as its file, for the reader's memory).
"""
import random
import sys


def example():
    return "1:2,3\n2:3\n3:1\n4:1\n1,2,3,1,4\n"


def ring(n):
    lines = [f"{i}:{i % n + 1}" for i in range(1, n + 1)]
    path = [(k % n) + 1 for k in range(3 * n)]
    return "\n".join(lines) + "\n" + ",".join(map(str, path)) + "\n"


def complete(k, p):
    lines = [f"{i}:" + ",".join(str(j) for j in range(1, k + 1) if j != i)
             for i in range(1, k + 1)]
    path = [(x % k) + 1 for x in range(p)]
    return "\n".join(lines) + "\n" + ",".join(map(str, path)) + "\n"


def random_graph(n, d, w, seed=12345):
    rng = random.Random(seed)
    nbrs = {i: [rng.randint(1, n) for _ in range(d)] for i in range(1, n + 1)}
    lines = [f"{i}:" + ",".join(map(str, nbrs[i])) for i in range(1, n + 1)]
    node = 1
    path = [node]
    while len(path) < w:
        node = rng.choice(nbrs[node])
        path.append(node)
    return "\n".join(lines) + "\n" + ",".join(map(str, path)) + "\n"


def bignodes(n, seed=4242):
    rng = random.Random(seed)
    out = []
    for i in range(1, n + 1):
        a, b, c = (rng.randint(1, n) for _ in range(3))
        out.append(f"{i}:{a},{b},{c}\n")
    out.append("1,2,3\n")
    return "".join(out)


def chain(n):
    # Written in blocks: the whole text of chain-30000000 is 518 MB.
    for start in range(1, n + 1, 1 << 16):
        stop = min(n + 1, start + (1 << 16))
        sys.stdout.write("".join(f"{i}:{i + 1}\n" for i in range(start, stop)))
    return "1,2\n"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    name = sys.argv[1]
    parts = name.split("-")
    kind, args = parts[0], [int(x) for x in parts[1:]]
    makers = {
        "example": lambda: example(),
        "ring": lambda: ring(*args),
        "complete": lambda: complete(*args),
        "random": lambda: random_graph(*args),
        "bignodes": lambda: bignodes(*args),
        "chain": lambda: chain(*args),
    }
    if kind not in makers:
        sys.exit(f"unknown workload {name}\n{__doc__}")
    sys.stdout.write(makers[kind]())


if __name__ == "__main__":
    main()
