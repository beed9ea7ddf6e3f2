"""Prints bench/run.sh's tables from the Google Benchmark results it collected.

Each figure is the median of the repetitions; a ratio is the median of the ratios of each
repetition, whose two figures were taken side by side.
"""
import glob
import json
import os
import statistics
import sys

results, growth = sys.argv[1], sys.argv[2] == "yes"


def runs(path, name):
    if not os.path.exists(path):
        return []
    return [r for r in json.load(open(path))["benchmarks"]
            if r.get("run_name") == name and r.get("run_type") == "iteration"]


def median(rows, field):
    return statistics.median(r[field] for r in rows)


def ratio(rows, top, bottom):
    return statistics.median(r[top] / r[bottom] for r in rows)


def print_table(header, rows):
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    for r in [header] + rows:
        print("  ".join(str(cell).ljust(widths[i]) for i, cell in enumerate(r)).rstrip())
    print()


def verdict(figure, limit, below=False):
    met = figure < limit if below else figure <= limit
    return f"{'< ' if below else '<= '}{limit:g} {'met' if met else 'MISSED'}"


# --- parsers, runner, memory ---------------------------------------------------------------------
basic = os.path.join(results, "basic.json")
rows = []
for name, label in (("BM_PartitionListing", "partition listing"), ("BM_MountList", "mount list")):
    r = runs(basic, name)
    if not r:
        continue
    small, large = median(r, "ns_per_line_1k"), median(r, "ns_per_line_100k")
    rows.append((f"{label}, per line at 100k lines", f"{large:.0f} ns", "1 us",
                 f"{large / 1000:.2f}", verdict(large / 1000, 1.0)))
    figure = ratio(r, "ns_per_line_100k", "ns_per_line_1k")
    rows.append((f"{label}, per line 100k / 1k", f"{large:.0f} ns", f"{small:.0f} ns at 1k",
                 f"{figure:.2f}", verdict(figure, 1.3)))
r = runs(basic, "BM_RunnerAgainstSpawn")
if r:
    figure = ratio(r, "runner_us", "spawn_us")
    rows.append(("runTaskAtPath(/bin/true)", f"{median(r, 'runner_us'):.0f} us",
                 f"{median(r, 'spawn_us'):.0f} us bare spawn", f"{figure:.2f}",
                 verdict(figure, 1.2)))
memory = dict(line.split() for line in open(os.path.join(results, "memory.txt")))
rows.append(("idle memory, terminal front end", f"{memory['terminal']} MiB", "", "",
             verdict(float(memory["terminal"]), 10)))
if memory["desktop"] != "n/a":
    rows.append(("idle memory, desktop front end", f"{memory['desktop']} MiB", "", "",
                 verdict(float(memory["desktop"]), 30)))
print_table(("measure", "exfatbar", "beside", "ratio", "target"), rows)

if not growth:
    print("(not root: the growth with the number of disks is not measured)")
    sys.exit(0)

# --- growth --------------------------------------------------------------------------------------
KINDS = {"none": "no extra disk", "exfat4": "4 exFAT partitions on an MBR",
         "squash": "whole-disk squashfs"}
rows = []
figures = {}
for route in ("plain", "udev"):
    for kind, n in (("none", 0), ("exfat4", 32), ("exfat4", 128), ("squash", 32),
                    ("squash", 128)):
        for cache in ("warm", "cold"):
            r = runs(os.path.join(results, f"growth-{route}-{kind}-{n}-{cache}.json"), "BM_Growth")
            if not r:
                continue
            click = median(r, "click_us") / 1000
            figures[(route, kind, n, cache)] = (click, r)
            cells = [("udev" if route == "udev" else "probing"), f"{n} x {KINDS[kind]}", cache,
                     f"{click:.1f} ms",
                     f"{median(r, 'floor_us') / 1000:.1f} ms ({ratio(r, 'click_us', 'floor_us'):.2f}x)",
                     f"{median(r, 'blkid_us') / 1000:.1f} ms ({ratio(r, 'click_us', 'blkid_us'):.2f}x)"]
            if route == "udev":
                cells.append(f"{median(r, 'lsblk_us') / 1000:.1f} ms "
                             f"({ratio(r, 'click_us', 'lsblk_us'):.2f}x)")
            else:
                cells.append("")
            rows.append(tuple(cells))
print_table(("route", "disks", "cache", "click", "floor (click/floor)",
             "blkid -p + findmnt (click/it)", "lsblk -f + findmnt (click/it)"), rows)

# Targets, with the caches warm (a block device's own cache is dropped at its last close anyway:
# warm means the disk images are in memory).
targets = []


def target(measure, figure, text, limit, below=False):
    targets.append((measure, text, verdict(figure, limit, below)))


def growth_per_disk(route, kind):
    if (route, kind, 128, "warm") in figures and (route, "none", 0, "warm") in figures:
        return (figures[(route, kind, 128, "warm")][0] - figures[(route, "none", 0, "warm")][0]) / 128
    return None


if ("plain", "exfat4", 128, "warm") in figures:
    r = figures[("plain", "exfat4", 128, "warm")][1]
    figure = ratio(r, "click_us", "floor_us")
    target("N=128 x 4 exFAT, probing: click / floor", figure, f"{figure:.2f}", 2.0)
    figure = ratio(r, "click_us", "blkid_us")
    target("N=128 x 4 exFAT, probing: click / blkid -p + findmnt", figure, f"{figure:.2f}", 0.4)
for kind in ("exfat4", "squash"):
    per_disk = growth_per_disk("plain", kind)
    if per_disk is not None:
        target(f"growth per disk, probing, {KINDS[kind]}", per_disk, f"{per_disk:.3f} ms", 0.15)
if ("plain", "none", 0, "warm") in figures:
    figure = ratio(figures[("plain", "none", 0, "warm")][1], "click_us", "floor_us")
    target("N=0: click / (two spawns + mountinfo + sysfs)", figure, f"{figure:.2f}", 1.5)
if ("udev", "exfat4", 128, "warm") in figures:
    r = figures[("udev", "exfat4", 128, "warm")][1]
    figure = ratio(r, "click_us", "floor_us")
    target("N=128 x 4 exFAT, udev: click / udev floor", figure, f"{figure:.2f}", 1.3)
    figure = ratio(r, "click_us", "lsblk_us")
    target("N=128 x 4 exFAT, udev: click / lsblk -f + findmnt", figure, f"{figure:.2f}", 1.0,
           below=True)
for kind in ("exfat4", "squash"):
    per_disk = growth_per_disk("udev", kind)
    if per_disk is not None:
        targets.append((f"growth per disk, udev, {KINDS[kind]}", f"{per_disk:.3f} ms", ""))
for path in sorted(glob.glob(os.path.join(results, "peak-*.txt"))):
    name = os.path.basename(path)[5:-4]
    mib = int(open(path).read().strip() or 0) / 1024
    target(f"listing's peak memory, {name}", mib, f"{mib:.1f} MiB", 4.0)
print_table(("target", "figure", "limit"), targets)
