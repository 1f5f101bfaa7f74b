#!/usr/bin/env python3
"""random_instance.py N SEED FILE -- writes a random QAP instance file:
linear costs 0..50, pair costs 0..30 (0 where a facility meets itself)."""
import random
import sys

n, seed, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rnd = random.Random(seed)
lines = [str(n)]
for i in range(n):
    lines.append(" ".join(str(rnd.randint(0, 50)) for _ in range(n)))
for i in range(n):
    for j in range(n):
        for k in range(n):
            lines.append(" ".join("0" if i == k else str(rnd.randint(0, 30)) for _ in range(n)))
with open(path, "w") as f:
    f.write("\n".join(lines) + "\n")
