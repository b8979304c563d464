#!/usr/bin/env python3
"""Hill-climbs train_step's instruction count under callgrind: from a few
seed schedules, random changes to durations, speeds and the distance are kept
while they raise the count. The worst inputs found are written to a folder,
one train.in each, with their counts; bench/train_worst/ keeps the ones the
benchmark runs.

    bench/train_worst_search.py PROGRAM OUT_FOLDER [ROUNDS] [WORKERS] [SEED]
"""
import os
import random
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

SPEEDS = [0, 1, -1, 2, -2, 1000, -1000, 999999, -999999, 2147483647, -2147483648, 2000000000,
          -2000000000, 1999700000, -1999700000, 65536, -65536, 3, 7]
DURATIONS = [0, 1, 2, 3, 1000, 2147483, 1000000, 65536, -1, -2, 2147483647, -2147483648, 100, 10]
DISTANCES = [2147483647, -2147483648, 0, 1, 10, 1000000, 2000000000]


def text(case):
    distance, segments = case
    lines = [str(distance), str(len(segments))] + [f"{d} {v}" for d, v in segments]
    return "\r\n".join(lines) + "\r\n"


def cost(program, case):
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "train.in"), "w", newline="") as f:
            f.write(text(case))
        out = os.path.join(folder, "cg.out")
        run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, program],
                             cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=600)
        with open(out) as f:
            for line in f:
                if line.startswith("summary:"):
                    return int(line.split()[1]), run.returncode
    return 0, run.returncode


def mutate(case, rng):
    distance, segments = case
    segments = list(segments)
    what = rng.randrange(8)
    if what == 0:
        distance = rng.choice(DISTANCES) if rng.random() < 0.5 else distance + rng.randint(-1000, 1000)
        distance = max(-2**31, min(2**31 - 1, distance))
    elif what == 1 and segments:  # one speed
        i = rng.randrange(len(segments))
        v = rng.choice(SPEEDS) if rng.random() < 0.5 else segments[i][1] + rng.randint(-10**6, 10**6)
        segments[i] = (segments[i][0], max(-2**31, min(2**31 - 1, v)))
    elif what == 2 and segments:  # one duration
        i = rng.randrange(len(segments))
        d = rng.choice(DURATIONS) if rng.random() < 0.5 else segments[i][0] * rng.choice([2, 3]) // 2
        segments[i] = (max(-2**31, min(2**31 - 1, d)), segments[i][1])
    elif what == 3 and segments:  # every duration scaled
        f = rng.choice([0.5, 0.9, 1.1, 2.0])
        segments = [(max(-2**31, min(2**31 - 1, int(d * f))), v) for d, v in segments]
    elif what == 4 and segments:  # every speed scaled
        f = rng.choice([0.5, 0.9, 0.99, 1.01, 1.1, 2.0])
        segments = [(d, max(-2**31, min(2**31 - 1, int(v * f)))) for d, v in segments]
    elif what == 5 and len(segments) < 1000:  # a segment more
        segments.insert(rng.randrange(len(segments) + 1), (rng.choice(DURATIONS), rng.choice(SPEEDS)))
    elif what == 6 and len(segments) > 1:
        del segments[rng.randrange(len(segments))]
    elif segments:  # a stretch copied over another
        n = rng.randint(1, 50)
        a, b = rng.randrange(len(segments)), rng.randrange(len(segments))
        piece = segments[a:a + n]
        segments[b:b + len(piece)] = piece
    # The clock must stay below 2^31 for a run to be long; keep the sum in range.
    return distance, segments[:1000]


def seeds():
    swing = lambda d, up, down: [(d, up if i % 2 == 0 else down) for i in range(1000)]
    return [
        (2147483647, swing(1000, -2147483648, 2147483647)),
        (2147483647, swing(1, 2000000000, -2000000000)),
        (2147483647, swing(100000, -2147483648, 2147483647)),
        (2147483647, swing(2147, 2147483647, -2147483648)),
        (2000000000, swing(1000, 2147483647, -2147483647)),
        # Long swings: covered far out and back through some forty binades.
        (2147483647, swing(2147483, -2147483648, 2147483647)),
        (2147483647, swing(214748, -2147483648, 2147483000)),
        (2147483647, swing(21474, -2147483648, 2147400000)),
    ]


def main():
    program, folder = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    workers = int(sys.argv[4]) if len(sys.argv) > 4 else 4
    rng = random.Random(int(sys.argv[5]) if len(sys.argv) > 5 else 29)
    os.makedirs(folder, exist_ok=True)
    pool = ThreadPoolExecutor(workers)
    population = [(cost(program, c), c) for c in seeds()]
    for r in range(rounds):
        population.sort(key=lambda p: -p[0][0])
        population = population[:8]
        parents = [population[rng.randrange(min(3, len(population)))][1] for _ in range(workers)]
        children = [mutate(p, rng) for p in parents]
        for child, result in zip(children, pool.map(lambda c: cost(program, c), children)):
            population.append((result, child))
        best = max(population, key=lambda p: p[0][0])
        print(f"round {r}: best {best[0][0]} instructions, status {best[0][1]}", flush=True)
    population.sort(key=lambda p: -p[0][0])
    for rank, ((count, status), case) in enumerate(population[:8]):
        with open(os.path.join(folder, f"worst_{rank}.in"), "w", newline="") as f:
            f.write(text(case))
        print(f"worst_{rank}.in: {count} instructions, status {status}")


if __name__ == "__main__":
    main()
