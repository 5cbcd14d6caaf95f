"""tools/sweep SWEEP.json --out DIR [--jobs N | --slurm]: one scenario (or
pytest test) over a matrix of variations.

The sweep file:
    {"image": PATH, "scenario": PATH (or "pytest": "FILE::TEST"), "args": [...],
     "world": PATH, "matrix": {"OPTION": [VALUE, ...], ...}, "seeds": N}
Relative paths are relative to the sweep file's folder. The cells are the product
of the matrix's values (robosim's options without the dashes; true and
false for an option without a value) times N variations of the world: seed
k moves each wall and marker that has "vary": [dx, dy] by up to dx, dy,
drawn from a generator seeded with k, so a seed is the same world on every
machine.

DIR gets results.csv (a row a cell: its parameters, status, and for a
failed cell the recording for robosim --replay), index.html (the pass rate
per parameter, a picture of each failing world), worlds/ (the varied world
files) and cells/ID/ (what each failing cell left). With --slurm the cells
run as one Slurm job array (sbatch --array), each task writing its cell's
result into DIR, which must be a folder every node sees; the table is made
once every task has ended, the same table a local sweep makes."""

import argparse
import concurrent.futures
import csv
import html
import itertools
import json
import os
import random
import shlex
import shutil
import subprocess
import sys

RESULT = "result.json"


class SweepError(Exception):
    pass


# ---- The sweep file and its cells ----------------------------------------------------------


def load_sweep(path):
    try:
        with open(path) as f:
            sweep = json.load(f)
    except (OSError, ValueError) as e:
        raise SweepError("%s: %s" % (path, e))
    if not isinstance(sweep, dict):
        raise SweepError("%s: the sweep file is a JSON object" % path)
    known = {"image", "scenario", "pytest", "args", "world", "matrix", "seeds", "robosim", "timeout"}
    for key in sweep:
        if key not in known:
            raise SweepError("%s: unknown key %r (known: %s)" % (path, key, ", ".join(sorted(known))))
    base = os.path.dirname(os.path.abspath(path))

    def place(value):
        return value if os.path.isabs(value) else os.path.normpath(os.path.join(base, value))

    if not isinstance(sweep.get("image"), str):
        raise SweepError("%s: \"image\" (the robot image) is needed" % path)
    if ("scenario" in sweep) == ("pytest" in sweep):
        raise SweepError("%s: give one of \"scenario\" (a file) and \"pytest\" (FILE::TEST)" % path)
    out = {"image": place(sweep["image"]), "args": sweep.get("args", []), "matrix": sweep.get("matrix", {}),
           "seeds": sweep.get("seeds", 0), "timeout": sweep.get("timeout", 600)}
    if "scenario" in sweep:
        out["scenario"] = place(sweep["scenario"])
    else:
        out["pytest"] = place(sweep["pytest"])
    if not isinstance(out["args"], list) or not all(isinstance(a, (str, int, float)) for a in out["args"]):
        raise SweepError("%s: \"args\" is a list of robosim's options and their values" % path)
    out["args"] = [str(a) for a in out["args"]]
    if not isinstance(out["matrix"], dict):
        raise SweepError("%s: \"matrix\" is an object: {\"OPTION\": [VALUE, ...]}" % path)
    for option, values in out["matrix"].items():
        if option.startswith("-") or not option:
            raise SweepError("%s: matrix option %r: robosim's option name without the dashes" % (path, option))
        if not isinstance(values, list) or not values:
            raise SweepError("%s: matrix option %r wants a list of values" % (path, option))
    if not isinstance(out["seeds"], int) or isinstance(out["seeds"], bool) or not 0 <= out["seeds"] <= 100000:
        raise SweepError("%s: \"seeds\" is a whole number from 0 to 100000" % path)
    if "world" in sweep:
        out["world"] = place(sweep["world"])
    elif out["seeds"]:
        raise SweepError("%s: \"seeds\" vary a world: give \"world\" too" % path)
    out["robosim"] = place(sweep["robosim"]) if "robosim" in sweep else None
    for key in ("image", "scenario", "world"):
        if key in out and not os.path.exists(out[key]):
            raise SweepError("%s: %s %s does not exist" % (path, key, out[key]))
    return out


def cells(sweep):
    """Each cell: {"id", "options": {OPTION: VALUE}, "seed": k or None}, in
    the order of the matrix as written, seeds innermost."""
    names = list(sweep["matrix"])
    seeds = list(range(sweep["seeds"])) if sweep["seeds"] else [None]
    out = []
    for values in itertools.product(*(sweep["matrix"][n] for n in names)):
        for seed in seeds:
            out.append({"id": "%04d" % len(out), "options": dict(zip(names, values)), "seed": seed})
    return out


def vary_world(world, seed):
    """The world with each wall and marker that has "vary" moved by an offset
    drawn for this seed, kept on the floor."""
    w = json.loads(json.dumps(world))
    width, depth = w["floor"]["size"]
    rng = random.Random(seed)

    def offset(item, xs, ys):
        dx, dy = item["vary"]
        ox, oy = rng.uniform(-dx, dx), rng.uniform(-dy, dy)
        # Clamped so that every point stays on the floor.
        ox = min(max(ox, -min(xs)), width - max(xs))
        oy = min(max(oy, -min(ys)), depth - max(ys))
        return ox, oy

    for marker in w.get("markers", []):
        if "vary" in marker:
            (x, y) = marker["at"]
            ox, oy = offset(marker, [x], [y])
            marker["at"] = [round(x + ox, 4), round(y + oy, 4)]
    for wall in w.get("walls", []):
        if "vary" in wall:
            (ax, ay), (bx, by) = wall["from"], wall["to"]
            ox, oy = offset(wall, [ax, bx], [ay, by])
            wall["from"] = [round(ax + ox, 4), round(ay + oy, 4)]
            wall["to"] = [round(bx + ox, 4), round(by + oy, 4)]
    return w


def option_args(options):
    args = []
    for name, value in options.items():
        if value is True:
            args.append("--" + name)
        elif value is not False:
            args += ["--" + name, str(value)]
    return args


def world_path(out, seed):
    return os.path.join(out, "worlds", "seed-%d.json" % seed)


def prepare(sweep, out):
    """Writes the plan (the sweep and its cells) and the varied worlds into out."""
    os.makedirs(os.path.join(out, "cells"), exist_ok=True)
    plan = {"sweep": sweep, "cells": cells(sweep)}
    if sweep["seeds"]:
        with open(sweep["world"]) as f:
            world = json.load(f)
        os.makedirs(os.path.join(out, "worlds"), exist_ok=True)
        for seed in range(sweep["seeds"]):
            with open(world_path(out, seed), "w") as f:
                json.dump(vary_world(world, seed), f, indent=1)
                f.write("\n")
    with open(os.path.join(out, "plan.json"), "w") as f:
        json.dump(plan, f, indent=1)
    return plan


# ---- One cell ------------------------------------------------------------------------


def find_robosim(sweep):
    if sweep["robosim"]:
        return sweep["robosim"]
    from .sim import find_robosim as find
    return find()


def pytest_python():
    """This Python when it has pytest, else Debian's (python3-pytest)."""
    import importlib.util
    if importlib.util.find_spec("pytest"):
        return sys.executable
    return "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else "python3"


def run_cell(out, plan, index):
    """Runs cell `index` of the plan in out/cells/ID/; writes its result.json
    and keeps what it left only when it failed."""
    sweep, cell = plan["sweep"], plan["cells"][index]
    here = os.path.join(out, "cells", cell["id"])
    shutil.rmtree(here, ignore_errors=True)
    os.makedirs(here)
    world = world_path(out, cell["seed"]) if cell["seed"] is not None else sweep.get("world")
    robosim = find_robosim(sweep)
    sim_args = list(sweep["args"]) + option_args(cell["options"])
    recording = os.path.join(here, "run.rec")
    picture = os.path.join(here, "world.png")
    if "scenario" in sweep:
        command = [robosim, sweep["image"], "--scenario", sweep["scenario"], "--scenario-out",
                   os.path.join(here, "scenario-out"), "--card", os.path.join(here, "card"), "--quiet",
                   "--record", recording]
        if world:
            command += ["--world", world, "--world-png", picture]
        command += sim_args
        env = None
    else:
        command = [pytest_python(), "-m", "pytest", "-q", "-p", "no:cacheprovider", "-p", "robosim.pytest_plugin",
                   sweep["pytest"], "--robot-image", sweep["image"], "--robosim", robosim,
                   "--robot-artefacts", os.path.join(here, "kept"), "--robot-args=" + shlex.join(sim_args)]
        if world:
            command += ["--robot-world", world]
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(
            [os.path.dirname(os.path.dirname(os.path.abspath(__file__)))] +
            ([os.environ["PYTHONPATH"]] if os.environ.get("PYTHONPATH") else [])), PYTHONDONTWRITEBYTECODE="1")
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=sweep["timeout"], env=env)
        code, output = done.returncode, done.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as e:
        code, output = None, (e.stdout or b"").decode("utf-8", "replace") + "\n(sweep: timed out)"
    status = "passed" if code == 0 else "failed" if code == 1 else "error"
    result = {"id": cell["id"], "status": status, "exit": code, "recording": "", "picture": ""}
    if status == "passed":
        shutil.rmtree(here)
        os.makedirs(here)
    else:
        with open(os.path.join(here, "output.txt"), "w") as f:
            f.write(" ".join(shlex.quote(c) for c in command) + "\n\n" + output)
        if "pytest" in sweep:
            kept = os.path.join(here, "kept")
            recs = sorted(n for n in os.listdir(kept) if n.endswith(".rec")) if os.path.isdir(kept) else []
            if recs:
                os.replace(os.path.join(kept, recs[0]), recording)
            if world:
                subprocess.run([robosim, sweep["image"], "--world", world, "--world-png", picture, "--card",
                                os.path.join(here, "card"), "--max-time", "1ms", "--quiet"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if os.path.exists(recording):
            result["recording"] = os.path.relpath(recording, out)
        if os.path.exists(picture):
            result["picture"] = os.path.relpath(picture, out)
        shutil.rmtree(os.path.join(here, "card"), ignore_errors=True)
    with open(os.path.join(here, RESULT), "w") as f:
        json.dump(result, f)
    return result


# ---- The table -----------------------------------------------------------------------


def value_text(v):
    return json.dumps(v) if not isinstance(v, str) else v


def collect(out, plan):
    results = []
    for cell in plan["cells"]:
        path = os.path.join(out, "cells", cell["id"], RESULT)
        try:
            with open(path) as f:
                results.append(json.load(f))
        except (OSError, ValueError):
            results.append({"id": cell["id"], "status": "missing", "exit": None, "recording": "", "picture": ""})
    return results


def write_table(out, plan, results):
    sweep, names = plan["sweep"], list(plan["sweep"]["matrix"])
    with_seed = bool(sweep["seeds"])
    with open(os.path.join(out, "results.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["cell"] + names + (["seed", "world"] if with_seed else []) + ["status", "exit", "recording"])
        for cell, r in zip(plan["cells"], results):
            row = [cell["id"]] + [value_text(cell["options"][n]) for n in names]
            if with_seed:
                row += [cell["seed"], os.path.relpath(world_path(out, cell["seed"]), out)]
            w.writerow(row + [r["status"], "" if r["exit"] is None else r["exit"], r["recording"]])
    write_page(out, plan, results)


def write_page(out, plan, results):
    sweep, names = plan["sweep"], list(plan["sweep"]["matrix"])
    params = names + (["seed"] if sweep["seeds"] else [])

    def value(cell, name):
        return cell["seed"] if name == "seed" else value_text(cell["options"][name])

    passed = sum(r["status"] == "passed" for r in results)
    e = html.escape
    what = sweep.get("scenario") or sweep.get("pytest")
    page = ["<!doctype html><meta charset=utf-8><title>sweep: %s</title>" % e(os.path.basename(what)),
            "<style>body{font-family:sans-serif}table{border-collapse:collapse}td,th{border:1px solid #aaa;"
            "padding:2px 8px}figure{display:inline-block;margin:8px}img{width:240px}</style>",
            "<h1>%s over %d cells: %d passed (%.0f%%)</h1>" % (e(os.path.basename(what)), len(results), passed,
                                                             100.0 * passed / max(len(results), 1)),
            "<p>image %s<br>%s</p>" % (e(sweep["image"]), e(" ".join(sweep["args"])))]
    for name in params:
        page.append("<h2>%s</h2><table><tr><th>value<th>passed<th>rate</tr>" % e(name))
        groups = {}
        for cell, r in zip(plan["cells"], results):
            groups.setdefault(value(cell, name), []).append(r["status"] == "passed")
        for v, oks in groups.items():
            page.append("<tr><td>%s<td>%d of %d<td>%.0f%%</tr>" % (e(str(v)), sum(oks), len(oks),
                                                                    100.0 * sum(oks) / len(oks)))
        page.append("</table>")
    failed = [(c, r) for c, r in zip(plan["cells"], results) if r["status"] != "passed"]
    page.append("<h2>Failing cells (%d)</h2>" % len(failed))
    for cell, r in failed:
        label = ", ".join("%s=%s" % (n, value(cell, n)) for n in params) or "the only cell"
        picture = '<img src="%s" alt="the world of cell %s">' % (e(r["picture"]), cell["id"]) if r["picture"] else ""
        replay = "robosim --replay %s" % r["recording"] if r["recording"] else ""
        page.append('<figure>%s<figcaption>cell %s: %s<br>%s<br><a href="cells/%s/output.txt">output</a> '
                    '<code>%s</code></figcaption></figure>' % (picture, cell["id"], e(label), e(r["status"]),
                                                               cell["id"], e(replay)))
    with open(os.path.join(out, "index.html"), "w") as f:
        f.write("\n".join(page) + "\n")


# ---- Running them ----------------------------------------------------------------------


def run_local(out, plan, jobs):
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        list(pool.map(lambda i: run_cell(out, plan, i), range(len(plan["cells"]))))


SLURM_TASK = """#!/bin/sh
# One cell of the sweep per array task; the results go into the shared folder.
#SBATCH --job-name=robosim-sweep
exec {python} {tool} --cell "$SLURM_ARRAY_TASK_ID" --out {out}
"""


def run_slurm(out, plan, extra):
    sbatch = shutil.which("sbatch")
    if not sbatch:
        raise SweepError("--slurm: no sbatch on PATH (Slurm's client commands are needed on this machine)")
    folder = os.path.join(out, "slurm")
    os.makedirs(folder, exist_ok=True)
    script = os.path.join(folder, "task.sh")
    tool = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools", "sweep")
    with open(script, "w") as f:
        f.write(SLURM_TASK.format(python=shlex.quote(sys.executable), tool=shlex.quote(tool),
                                  out=shlex.quote(os.path.abspath(out))))
    os.chmod(script, 0o755)
    array = "0-%d" % (len(plan["cells"]) - 1)
    # --wait: sbatch returns once every task has ended, with the array's state.
    command = [sbatch, "--wait", "--array=" + array, "--output=" + os.path.join(folder, "task-%a.out")] + extra + [script]
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    with open(os.path.join(folder, "sbatch.out"), "w") as f:
        f.write(" ".join(command) + "\n" + done.stdout)
    # A failed cell fails its task only when the cell itself could not run.
    return done.returncode, done.stdout


def main(argv=None):
    parser = argparse.ArgumentParser(prog="tools/sweep", description=__doc__.split("\n\n")[0])
    parser.add_argument("sweep", nargs="?", help="the sweep's sweep (JSON)")
    parser.add_argument("--out", required=True, help="the folder of the results (shared by the nodes with --slurm)")
    how = parser.add_mutually_exclusive_group()
    how.add_argument("--jobs", type=int, help="cells at once on this machine (default: its processors)")
    how.add_argument("--slurm", action="store_true", help="run the cells as a Slurm job array and wait for it")
    parser.add_argument("--sbatch-args", default="", help="more sbatch options with --slurm (partition, account, ...)")
    parser.add_argument("--cell", type=int, help=argparse.SUPPRESS)  # one task of the array
    a = parser.parse_args(argv)
    out = os.path.abspath(a.out)
    try:
        if a.cell is not None:
            with open(os.path.join(out, "plan.json")) as f:
                plan = json.load(f)
            run_cell(out, plan, a.cell)
            return 0
        if not a.sweep:
            parser.error("give the sweep: tools/sweep SWEEP.json --out DIR")
        if a.jobs is not None and a.jobs < 1:
            parser.error("--jobs is at least 1")
        sweep = load_sweep(a.sweep)
        plan = prepare(sweep, out)
        if a.slurm:
            code, said = run_slurm(out, plan, shlex.split(a.sbatch_args))
            if code != 0:
                print("sweep: sbatch ended with status %d:\n%s" % (code, said), file=sys.stderr)
        else:
            run_local(out, plan, a.jobs or os.cpu_count() or 1)
        results = collect(out, plan)
        write_table(out, plan, results)
    except SweepError as e:
        print("sweep: %s" % e, file=sys.stderr)
        return 2
    counts = {}
    for r in results:
        counts[r["status"]] = counts.get(r["status"], 0) + 1
    print("sweep: %d cells: %s; %s" % (len(results), ", ".join("%d %s" % (n, s) for s, n in sorted(counts.items())),
                                       os.path.join(out, "index.html")))
    return 0 if counts.get("passed", 0) == len(results) else 1
