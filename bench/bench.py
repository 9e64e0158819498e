"""Corvid's benchmarks against the bare JVM and the system's own tools.

Every figure is measured side by side in this run: A and B alternate after a
warm-up, and the figure is a ratio (or a difference) of medians. The last
lines of the output are the figures, one per line:
    NAME: VALUE (goal GOAL)
A figure whose code or tool is missing prints "n/a" and the reason.
Arguments name the steps to run (startup, classpath, packaged, capture, logs, cds,
image, sizes);
none runs them all.
"""
import json
import os
import pathlib
import platform
import random
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "harness"))
import corvid_harness  # noqa: E402

BUILD = corvid_harness.LINUX_BUILD
BENCH_BIN = BUILD / "bench"
JAVA_HOME = pathlib.Path(os.environ.get("CORVID_BENCH_JAVA_HOME", "/usr/lib/jvm/java-17-openjdk-amd64"))
JAVA = JAVA_HOME / "bin" / "java"
JAVAC = JAVA_HOME / "bin" / "javac"
LIBJVM = JAVA_HOME / "lib" / "server" / "libjvm.so"

STARTUP_RUNS = int(os.environ.get("CORVID_BENCH_STARTUP_RUNS", "20"))
EXTRACT_RUNS = int(os.environ.get("CORVID_BENCH_EXTRACT_RUNS", "9"))
UNCHANGED_RUNS = int(os.environ.get("CORVID_BENCH_UNCHANGED_RUNS", "30"))
LOG_RUNS = int(os.environ.get("CORVID_BENCH_LOG_RUNS", "5"))
LOG_BYTES = int(os.environ.get("CORVID_BENCH_LOG_BYTES", str(100_000_000)))
WARMUP = 2


class NotAvailable(Exception):
    """The figure can't be measured in this tree; the text says why."""


def log(text):
    print(text, flush=True)


def environment(extra=None, drop=()):
    env = {k: v for k, v in os.environ.items() if k not in drop}
    env["LANG"] = "C.UTF-8"
    if extra:
        env.update(extra)
    return env


def timed(cmd, cwd=None, env=None):
    """Wall time of one run in seconds, its exit code and its peak RSS in KiB."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    return elapsed, proc.returncode, usage.ru_maxrss


def alternate(a, b, runs, before_a=None, before_b=None, warmup=WARMUP):
    """Runs a and b alternately (warm-up first); each returns a number."""
    for _ in range(warmup):
        for f, prep in ((a, before_a), (b, before_b)):
            if prep:
                prep()
            f()
    sa, sb = [], []
    for i in range(runs):
        # Swap the order every round so neither side always runs second.
        order = ((a, before_a, sa), (b, before_b, sb)) if i % 2 == 0 else ((b, before_b, sb), (a, before_a, sa))
        for f, prep, samples in order:
            if prep:
                prep()
            samples.append(f())
    return sa, sb


def machine():
    cpu = "unknown"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    java = subprocess.run([str(JAVA), "-version"], capture_output=True, text=True).stderr.splitlines()
    return (f"{cpu}, {os.cpu_count()} processors, Linux {platform.release()}, "
            f"{java[0] if java else 'no java'}")


def compile_java(work, name, source):
    src = work / "java-src"
    out = work / "classes"
    src.mkdir(parents=True, exist_ok=True)
    out.mkdir(parents=True, exist_ok=True)
    (src / f"{name}.java").write_text(source)
    subprocess.run([str(JAVAC), "-d", str(out), str(src / f"{name}.java")], check=True)
    return out


def pack_launcher(work, name, settings, packages=()):
    folder = work / name
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    target = folder / "corvid"
    corvid_harness.pack(corvid_harness.LINUX_LAUNCHER, target, settings=settings, packages=packages)
    return target


def first_line(text):
    lines = [line for line in text.splitlines() if line.strip()]
    return lines[0] if lines else "(no output)"


# --- start-up and memory ------------------------------------------------------

TRIVIAL_MAIN = "public class Main { public static void main(String[] a) { } }\n"


def console_launcher(work, classes):
    settings = {
        "MainClass": "Main",
        "ClassPath": str(classes),
        "JvmOptions": "",
        "JvmPath": str(LIBJVM),
        "StdOutMode": "0",
        "StdErrMode": "0",
    }
    exe = pack_launcher(work, "startup", settings)
    r = subprocess.run([str(exe)], capture_output=True, text=True, env=environment(), timeout=60)
    if r.returncode != 0:
        raise NotAvailable(f"the launcher does not run a trivial main yet: {first_line(r.stdout + r.stderr)}")
    return exe


def startup_and_memory(work):
    classes = compile_java(work, "Main", TRIVIAL_MAIN)
    # A jar class path, which the class-data cache takes (a folder of class
    # files it leaves alone).
    jar = work / "startup-main.jar"
    jar.unlink(missing_ok=True)
    subprocess.run([str(JAVA_HOME / "bin" / "jar"), "cf", str(jar), "-C", str(classes), "."], check=True)
    exe = console_launcher(work, jar)
    # The launcher as shipped, class-data cache on (in a folder of the run),
    # measured once its archive is made.
    cache = work / "startup-cache"
    shutil.rmtree(cache, ignore_errors=True)
    env = environment({"XDG_CACHE_HOME": str(cache)})
    subprocess.run([str(exe)], env=env, capture_output=True, timeout=60)
    wait_for_archive(cache)
    java_cmd = [str(JAVA), "-cp", str(jar), "Main"]
    rss = {"corvid": [], "java": []}

    def run(cmd, key):
        def f():
            elapsed, code, maxrss = timed(cmd, env=env)
            if code != 0:
                raise NotAvailable(f"{cmd[0]} ended with {code}")
            rss[key].append(maxrss)
            return elapsed
        return f

    a, b = alternate(run([str(exe)], "corvid"), run(java_cmd, "java"), STARTUP_RUNS)
    ma, mb = statistics.median(a), statistics.median(b)
    log(f"start-up: corvid median {ma * 1000:.1f} ms, java median {mb * 1000:.1f} ms "
        f"({STARTUP_RUNS} alternating runs each)")
    ra, rb = statistics.median(rss["corvid"]), statistics.median(rss["java"])
    log(f"peak RSS: corvid median {ra / 1024:.1f} MiB, java median {rb / 1024:.1f} MiB")
    return ma / mb, ra / rb


# --- class path ---------------------------------------------------------------

def classpath(work):
    exe = BENCH_BIN / "corvid_bench_classpath"
    if not exe.exists():
        raise NotAvailable("the class path benchmark is not built (it needs the console run's "
                           "BuildClassPathEntries and CollectArchives)")
    trees = work / "trees"
    sizes = (500, 5000, 50000)
    for n in sizes:
        make_jar_tree(trees / f"t{n}", n)
    out = work / "classpath.json"
    cmd = [str(exe), f"--benchmark_out={out}", "--benchmark_out_format=json",
           "--benchmark_repetitions=7", "--benchmark_report_aggregates_only=true",
           "--benchmark_enable_random_interleaving=true"]
    r = subprocess.run(cmd, env=environment({"CORVID_BENCH_TREES": str(trees)}), capture_output=True, text=True)
    log(r.stdout.strip())
    if r.returncode != 0:
        raise NotAvailable(f"the class path benchmark failed: {first_line(r.stderr)}")
    medians = {}
    for b in json.load(open(out))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"].replace("/real_time", "")] = b["real_time"]
    build = {n: medians[f"BM_BuildClassPathOption/{n}"] for n in sizes}
    find = {n: medians[f"BM_FindListing/{n}"] for n in (5000, 50000)}
    log(f"class path option, median ms: " + ", ".join(f"{n} jars {build[n]:.2f}" for n in sizes) +
        f"; find: 5000 {find[5000]:.2f}, 50000 {find[50000]:.2f} "
        f"(find's own growth {find[50000] / find[5000]:.2f})")
    return build[50000] / build[5000], build[50000] / find[50000]


def make_jar_tree(root, count):
    """count jars in folders three levels deep, ten per folder beside a file
    that is no archive; the depth stays the same for every size, so that the
    growth measures the number of jars, not longer paths. Made once."""
    marker = root / ".complete-v2"
    if marker.exists():
        return
    if root.exists():
        shutil.rmtree(root)
    rng = random.Random(count)
    leaves = -(-count // 10)
    fan = 1
    while fan ** 3 < leaves:
        fan += 1
    made = 0
    for leaf in range(leaves):
        folder = root / f"a{leaf // (fan * fan)}" / f"b{(leaf // fan) % fan}" / f"c{leaf % fan}"
        folder.mkdir(parents=True, exist_ok=True)
        for _ in range(min(10, count - made)):
            ext = rng.choice((".jar", ".jar", ".jar", ".ZIP"))
            (folder / f"lib{made}{ext}").touch()
            made += 1
        (folder / "notes.txt").touch()
    marker.touch()


# --- packaged files -----------------------------------------------------------

def packaged_files(work):
    src = work / "payload"
    files = sorted(src.glob("f*.jar")) if src.exists() else []
    if len(files) != 100:
        if src.exists():
            shutil.rmtree(src)
        src.mkdir(parents=True)
        for i in range(100):
            (src / f"f{i:03d}.jar").write_bytes(os.urandom(2 * 1000 * 1000))
        files = sorted(src.glob("f*.jar"))
    settings = {
        "MainClass": "bench.Nothing",
        "ExtractDirMode": "1",
        "JvmPath": str(work / "no-runtime" / "libjvm.so"),
        "JvmSearchOrder": "0",
        "StdOutMode": "0",
        "StdErrMode": "0",
        "ClassPath": "",
    }
    packed = pack_launcher(work, "packed", settings, packages=files)
    plain = pack_launcher(work, "plain", settings)
    env = environment(drop=("JAVA_HOME",))
    r = subprocess.run([str(packed)], capture_output=True, text=True, env=env, timeout=120)
    extracted = [p for p in packed.parent.iterdir() if p.is_dir()]
    written = sum(1 for d in extracted for _ in d.glob("f*.jar"))
    if written != 100:
        raise NotAvailable(f"the launcher does not extract packaged files yet "
                           f"({written} of 100 written; {first_line(r.stdout + r.stderr)})")
    extract_dir = extracted[0]
    copy_dir = work / "copy"

    def clear_extracted():
        shutil.rmtree(extract_dir, ignore_errors=True)
        sync_page_cache_writes()

    def clear_copy():
        shutil.rmtree(copy_dir, ignore_errors=True)
        sync_page_cache_writes()

    def launcher():
        return timed([str(packed)], cwd=packed.parent, env=env)[0]

    def cp():
        return timed(["cp", "-r", str(src), str(copy_dir)], env=env)[0]

    a, b = alternate(launcher, cp, EXTRACT_RUNS, before_a=clear_extracted, before_b=clear_copy, warmup=1)
    ma, mb = statistics.median(a), statistics.median(b)
    log(f"first start with 100 packaged files (200 MB): corvid median {ma * 1000:.0f} ms, "
        f"cp -r median {mb * 1000:.0f} ms ({EXTRACT_RUNS} alternating runs each)")
    launcher()  # the files are there and unchanged from now on

    def plain_run():
        return timed([str(plain)], cwd=plain.parent, env=env)[0]

    c, d = alternate(launcher, plain_run, UNCHANGED_RUNS)
    mc, md = statistics.median(c), statistics.median(d)
    log(f"second start, files unchanged: corvid median {mc * 1000:.2f} ms, same launcher without "
        f"packaged files {md * 1000:.2f} ms ({UNCHANGED_RUNS} alternating runs each)")
    return ma / mb, (mc - md) * 1000


def sync_page_cache_writes():
    # Written data of the previous run must not be flushed inside the next one.
    os.sync()


# --- output capture -----------------------------------------------------------

def capture(work):
    exe = BENCH_BIN / "corvid_bench_capture"
    if not exe.exists():
        raise NotAvailable("the capture benchmark is not built (it needs the service's VfprintfHook "
                           "and AppendCapturedOutput)")
    r = subprocess.run([str(exe)], capture_output=True, text=True, env=environment())
    log(r.stdout.strip())
    if r.returncode != 0:
        raise NotAvailable(f"the capture benchmark failed: {first_line(r.stderr)}")
    values = {}
    for line in r.stdout.splitlines():
        if "=" in line and line.startswith("result "):
            key, value = line[len("result "):].split("=", 1)
            values[key.strip()] = float(value)
    return values["vfprintf_ms_per_call"], values["allocations_per_line"]


# --- the run ------------------------------------------------------------------

# --- class-data cache -----------------------------------------------------------

H2_JAR = pathlib.Path("/usr/share/java/h2.jar")
H2_ARGS = ["-url", "jdbc:h2:mem:bench", "-sql", "SELECT 1"]
CDS_RUNS = int(os.environ.get("CORVID_BENCH_CDS_RUNS", "15"))


# --- rotating log files -------------------------------------------------------

LOG_WRITER = """public class LogWriter {
    public static void main(String[] a) {
        long total = Long.parseLong(a[0]);
        java.util.Random random = new java.util.Random(42);
        StringBuilder line = new StringBuilder();
        long written = 0;
        long start = System.nanoTime();
        for (int n = 0; written < total; n++) {
            line.setLength(0);
            line.append("line ").append(n).append(' ');
            int length = 20 + random.nextInt(200);
            for (int i = 0; i < length; i++) line.append((char) ('a' + i % 26));
            System.out.println(line);
            written += line.length() + 1;
        }
    }
}
"""


def log_throughput(work):
    """Bytes per second a program writes to System.out through a rotating
    log file (LogRotateBytes, the launcher's pipe and writer thread) against
    the same stream straight to its file (mode 1 without rotation); wall
    time of whole runs, so the drain at the end counts too."""
    classes = compile_java(work, "LogWriter", LOG_WRITER)
    base = {"MainClass": "LogWriter", "ClassPath": str(classes), "JvmOptions": "", "JvmPath": str(LIBJVM),
            "StdOutMode": "1", "StdErrMode": "0", "StdOutFile": "app.log", "AppOptions": str(LOG_BYTES),
            "ClassDataCache": "0"}
    direct = pack_launcher(work, "log-direct", base)
    rotating = pack_launcher(work, "log-rotating", dict(base, LogRotateBytes=str(20_000_000), LogKeepFiles="10"))
    folder = work / "log-out"

    def run(exe):
        def f():
            if folder.exists():
                shutil.rmtree(folder)
            folder.mkdir()
            elapsed, code, _ = timed([str(exe)], cwd=folder, env=environment())
            if code != 0:
                raise NotAvailable(f"{exe} ended with {code}")
            written = sum(p.stat().st_size for p in folder.iterdir())
            if written < LOG_BYTES:
                raise NotAvailable(f"{exe} wrote {written} of {LOG_BYTES} bytes")
            return elapsed
        return f

    a, b = alternate(run(rotating), run(direct), LOG_RUNS, warmup=1)
    shutil.rmtree(folder, ignore_errors=True)
    ma, mb = statistics.median(a), statistics.median(b)
    log(f"log files: rotating median {ma * 1000:.0f} ms ({LOG_BYTES / ma / 1e6:.0f} MB/s), "
        f"straight to the file {mb * 1000:.0f} ms ({LOG_BYTES / mb / 1e6:.0f} MB/s), "
        f"{LOG_BYTES / 1e6:.0f} MB each, {LOG_RUNS} alternating runs")
    return mb / ma


def newest_jdk(at_least):
    """The home of the newest JDK under /usr/lib/jvm of feature release
    at_least or later; None when there is none."""
    best = None
    for home in pathlib.Path("/usr/lib/jvm").iterdir():
        release = home / "release"
        if home.is_symlink() or not release.is_file() or not (home / "bin" / "java").exists():
            continue
        for line in release.read_text(errors="replace").splitlines():
            if line.startswith("JAVA_VERSION="):
                digits = line.split("=", 1)[1].strip('"').split(".")[0]
                if digits.isdigit() and int(digits) >= at_least and (best is None or int(digits) > best[0]):
                    best = (int(digits), home)
    return best[1] if best else None


# The files of a start or builder at work in a cache folder.
CACHE_WORKING = (".list", ".request", ".classes", ".tmp")


def builders_idle(cache, timeout=120):
    """Waits until no start or builder works in the cache folder."""
    folder = cache / "corvid"
    deadline = time.monotonic() + timeout
    while folder.is_dir() and any(n.endswith(CACHE_WORKING) and corvid_harness.cache_file_in_use(n) for n in os.listdir(folder)):
        if time.monotonic() > deadline:
            raise NotAvailable(f"the class-data builder did not finish within {timeout} s")
        time.sleep(0.05)


def wait_for_archive(cache, timeout=120):
    builders_idle(cache, timeout)
    folder = cache / "corvid"
    if not folder.is_dir() or not any(n.endswith(".jsa") for n in os.listdir(folder)):
        raise NotAvailable("the class-data builder made no archive")


def h2_pair(work, home, name):
    """The launcher running H2's Shell on home's VM (its cache in a folder of
    the benchmark) and the same command through home's java."""
    if not H2_JAR.exists():
        raise NotAvailable(f"no {H2_JAR} (Debian's libh2-java; scripts/setup installs it)")
    cache = work / f"{name}-cache"
    settings = {"MainClass": "org.h2.tools.Shell", "ClassPath": str(H2_JAR), "JvmOptions": "",
                "JvmSearchOrder": "0", "JvmPath": str(home / "lib" / "server" / "libjvm.so"),
                "AppOptions": "", "StdOutMode": "0", "StdErrMode": "0"}
    exe = pack_launcher(work, name, settings)
    env = environment({"XDG_CACHE_HOME": str(cache)})
    java_env = environment()
    java_cmd = [str(home / "bin" / "java"), "-cp", str(H2_JAR), "org.h2.tools.Shell", *H2_ARGS]

    def run(cmd, e):
        def f():
            elapsed, code, _ = timed(cmd, env=e)
            if code != 0:
                raise NotAvailable(f"{cmd[0]} ended with {code}")
            return elapsed
        return f

    def clear():
        builders_idle(cache)
        shutil.rmtree(cache, ignore_errors=True)

    def prepare():
        clear()
        subprocess.run([str(exe), *H2_ARGS], env=env, capture_output=True, timeout=120)
        wait_for_archive(cache)

    pair = run([str(exe), *H2_ARGS], env), run(java_cmd, java_env), clear
    return pair, prepare, (exe, env, cache)


def later_starts_ratio(launcher, java, home):
    """Median of the launcher's later starts (cache made) against java without a cache."""
    a, b = alternate(launcher, java, CDS_RUNS)
    log(f"H2 Shell on {home.name}: later starts median {statistics.median(a) * 1000:.0f} ms, "
        f"java without a cache {statistics.median(b) * 1000:.0f} ms")
    return statistics.median(a) / statistics.median(b)


def first_starts_ratio(launcher, java, clear, cache, home):
    """First starts (cache emptied, no builder at work) against java; the
    builders run between the measured starts, never during one."""
    a, b = alternate(launcher, java, CDS_RUNS, before_a=clear, before_b=lambda: builders_idle(cache))
    log(f"H2 Shell on {home.name}: first starts (cache emptied) median {statistics.median(a) * 1000:.0f} ms, "
        f"java {statistics.median(b) * 1000:.0f} ms")
    return statistics.median(a) / statistics.median(b)


def builder_cpu_seconds(exe, env, cache):
    """User and system CPU seconds of one builder: this process becomes the
    subreaper of the launcher's detached children and reaps the builder."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    pr_set_child_subreaper = 36
    if libc.prctl(pr_set_child_subreaper, 1, 0, 0, 0) != 0:
        raise NotAvailable("prctl(PR_SET_CHILD_SUBREAPER) failed")
    try:
        builders_idle(cache)
        shutil.rmtree(cache, ignore_errors=True)
        start = subprocess.Popen([str(exe), *H2_ARGS], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        start.wait(timeout=120)
        total = 0.0
        while True:
            try:
                pid, _, usage = os.wait4(-1, 0)
            except ChildProcessError:
                break
            if pid != start.pid:
                total += usage.ru_utime + usage.ru_stime
        wait_for_archive(cache)
        return total
    finally:
        libc.prctl(pr_set_child_subreaper, 0, 0, 0, 0)


def cds(work):
    (launcher, java, clear), prepare, (exe, env, cache) = h2_pair(work, JAVA_HOME, "cds-17")
    prepare()
    later = later_starts_ratio(launcher, java, JAVA_HOME)
    first = first_starts_ratio(launcher, java, clear, cache, JAVA_HOME)
    cpu = builder_cpu_seconds(exe, env, cache)
    log(f"H2 Shell on {JAVA_HOME.name}: the builder took {cpu:.2f} CPU seconds")
    newest = newest_jdk(25)
    later25 = first25 = None
    if newest is not None:
        (launcher, java, clear), prepare, (exe, env, cache) = h2_pair(work, newest, "cds-25")
        prepare()
        later25 = later_starts_ratio(launcher, java, newest)
        first25 = first_starts_ratio(launcher, java, clear, cache, newest)
    return later, first, later25, first25, cpu


def cds_figures(v):
    figures = [("cds-app-ratio", "≤ 0.48", "{:.3f}", v[0], v[0] <= 0.48)]
    if v[2] is not None:
        figures.append(("cds-app-ratio-25", "≤ 0.40", "{:.3f}", v[2], v[2] <= 0.40))
    figures.append(("cds-first-start-ratio", "≤ 1.08", "{:.3f}", v[1], v[1] <= 1.08))
    if v[3] is not None:
        figures.append(("cds-first-start-ratio-25", "≤ 1.08", "{:.3f}", v[3], v[3] <= 1.08))
    figures.append(("cds-builder-cpu-s", "printed", "{:.2f}", v[4], True))
    return figures


# --- the application image against jpackage's ------------------------------------

IMAGE_NAME = "h2shell"


def tree_bytes(folder):
    """Bytes of every file below folder, links counted once as links."""
    return sum(p.lstat().st_size for p in folder.rglob("*") if p.is_file() or p.is_symlink())


def jpackage_image(work, modules):
    """jpackage's app image of H2's Shell from the same jar and the same modules."""
    jpackage = JAVA_HOME / "bin" / "jpackage"
    if not jpackage.exists():
        raise NotAvailable(f"no {jpackage} (the JDK has no jpackage)")
    source = work / "jpackage-input"
    dest = work / "jpackage"
    for folder in (source, dest):
        shutil.rmtree(folder, ignore_errors=True)
    source.mkdir(parents=True)
    shutil.copy2(H2_JAR.resolve(), source / "h2.jar")
    subprocess.run([str(jpackage), "--type", "app-image", "--name", IMAGE_NAME, "--input", str(source),
                    "--main-jar", "h2.jar", "--main-class", "org.h2.tools.Shell", "--add-modules", modules,
                    "--dest", str(dest)], check=True, capture_output=True)
    return dest / IMAGE_NAME


def image(work):
    if not H2_JAR.exists():
        raise NotAvailable(f"no {H2_JAR} (Debian's libh2-java; scripts/setup installs it)")
    folder = work / "image" / IMAGE_NAME
    shutil.rmtree(folder.parent, ignore_errors=True)
    made = subprocess.run([str(corvid_harness.CORVID_PACK), "--image", str(folder), "--launcher",
                           str(corvid_harness.LINUX_LAUNCHER), "--jar", str(H2_JAR.resolve()), "--jdk", str(JAVA_HOME),
                           "--set", "MainClass=org.h2.tools.Shell", "--set", "JvmOptions=", "--set", "AppOptions=",
                           "--set", "StdOutMode=0", "--set", "StdErrMode=0"], capture_output=True, text=True)
    if made.returncode != 0:
        raise NotAvailable(f"corvid-pack --image failed: {made.stderr.strip()}")
    modules = [line.split("modules ", 1)[1] for line in made.stderr.splitlines() if "jlink with the modules" in line][0]
    theirs = jpackage_image(work, modules)
    ours_bytes, their_bytes = tree_bytes(folder), tree_bytes(theirs)
    log(f"images of H2 Shell (modules {modules}): Corvid {ours_bytes / 1e6:.1f} MB, jpackage {their_bytes / 1e6:.1f} MB")
    # The same image's launcher without the class-data cache, beside the other.
    uncached = folder / f"{IMAGE_NAME}-uncached"
    corvid_harness.pack(folder / IMAGE_NAME, uncached, settings={"ClassDataCache": "0"})
    cache = work / "image-cache"
    shutil.rmtree(cache, ignore_errors=True)
    env = environment({"XDG_CACHE_HOME": str(cache)})

    def run(cmd):
        def f():
            elapsed, code, _ = timed([str(cmd), *H2_ARGS], env=env)
            if code != 0:
                raise NotAvailable(f"{cmd} ended with {code}")
            return elapsed
        return f

    ratios = []
    for exe, label in ((folder / IMAGE_NAME, "class-data cache warm"), (uncached, "class-data cache off")):
        a, b = alternate(run(exe), run(theirs / "bin" / IMAGE_NAME), CDS_RUNS)
        log(f"H2 Shell from the image, {label}: median {statistics.median(a) * 1000:.0f} ms, "
            f"jpackage's {statistics.median(b) * 1000:.0f} ms")
        ratios.append(statistics.median(a) / statistics.median(b))
    return ratios[0], ratios[1], ours_bytes / their_bytes


LAUNCHER_BYTES_GOAL = 1024 * 1024
LAUNCHER_FILES = [("linux", corvid_harness.LINUX_LAUNCHER)] + [
    (build + suffix, corvid_harness.WIN_BUILDS[build] / name)
    for build in ("win32", "win64") for suffix, name in (("", "corvid.exe"), ("w", "corvidw.exe"))]


def launcher_sizes(work):
    """The size of each shipped launcher as built, the file users pack from."""
    sizes = []
    for build, path in LAUNCHER_FILES:
        if not path.exists():
            raise NotAvailable(f"{path} is not built (scripts/build linux win32 win64)")
        sizes.append(path.stat().st_size)
    return sizes


def size_figures(v):
    return [(f"launcher-bytes-{build}", "≤ 1 MB", "{:,}", size, size <= LAUNCHER_BYTES_GOAL)
            for (build, _), size in zip(LAUNCHER_FILES, v)]


def main():
    started = time.monotonic()
    work = BUILD / "bench-work"
    work.mkdir(parents=True, exist_ok=True)
    log(f"machine: {machine()}")
    log(f"launcher: {corvid_harness.LINUX_LAUNCHER}")
    figures = []

    def figure(name, goal, fmt, value, met):
        verdict = "" if met else " — goal missed"
        figures.append(f"{name}: {fmt.format(value)} (goal {goal}){verdict}")

    def absent(names_goals, reason):
        for name, goal in names_goals:
            figures.append(f"{name}: n/a (goal {goal}) — {reason}")

    steps = [
        ("startup", startup_and_memory,
         [("startup-ratio", "≤ 1.03"), ("rss-ratio", "≤ 1.02")],
         lambda v: [("startup-ratio", "≤ 1.03", "{:.3f}", v[0], v[0] <= 1.03),
                    ("rss-ratio", "≤ 1.02", "{:.3f}", v[1], v[1] <= 1.02)]),
        ("classpath", classpath,
         [("classpath-growth", "≤ 12 (50,000 vs 5,000 jars)"), ("classpath-vs-find", "≤ 2")],
         lambda v: [("classpath-growth", "≤ 12 (50,000 vs 5,000 jars)", "{:.2f}", v[0], v[0] <= 12),
                    ("classpath-vs-find", "≤ 2", "{:.2f}", v[1], v[1] <= 2)]),
        ("packaged", packaged_files,
         [("extract-vs-cp", "≤ 1.3"), ("unchanged-extra-ms", "≤ 10")],
         lambda v: [("extract-vs-cp", "≤ 1.3", "{:.2f}", v[0], v[0] <= 1.3),
                    ("unchanged-extra-ms", "≤ 10", "{:.2f}", v[1], v[1] <= 10)]),
        ("capture", capture,
         [("vfprintf-stall", "≤ 1 ms per call"), ("capture-allocs-per-line", "0")],
         lambda v: [("vfprintf-stall", "≤ 1 ms per call", "{:.3f} ms per call", v[0], v[0] <= 1),
                    ("capture-allocs-per-line", "0", "{:.2f}", v[1], v[1] == 0)]),
        ("logs", log_throughput,
         [("log-throughput-ratio", "≥ 0.8")],
         lambda v: [("log-throughput-ratio", "≥ 0.8", "{:.2f}", v, v >= 0.8)]),
        ("cds", cds,
         [("cds-app-ratio", "≤ 0.48"), ("cds-first-start-ratio", "≤ 1.08"), ("cds-builder-cpu-s", "printed")],
         cds_figures),
        ("image", image,
         [("image-start-vs-jpackage", "≤ 0.5 with the class-data cache warm"),
          ("image-start-vs-jpackage-uncached", "≤ 0.9"), ("image-bytes-vs-jpackage", "≤ 1.0")],
         lambda v: [("image-start-vs-jpackage", "≤ 0.5 with the class-data cache warm", "{:.3f}", v[0], v[0] <= 0.5),
                    ("image-start-vs-jpackage-uncached", "≤ 0.9", "{:.3f}", v[1], v[1] <= 0.9),
                    ("image-bytes-vs-jpackage", "≤ 1.0", "{:.3f}", v[2], v[2] <= 1.0)]),
        ("sizes", launcher_sizes,
         [(f"launcher-bytes-{build}", "≤ 1 MB") for build, _ in LAUNCHER_FILES],
         size_figures),
    ]
    chosen = sys.argv[1:]
    for title, measure, names, present in steps:
        if chosen and title not in chosen:
            continue
        log(f"== {title}")
        step_start = time.monotonic()
        try:
            values = measure(work)
        except NotAvailable as e:
            log(f"n/a: {e}")
            absent(names, str(e))
            continue
        for name, goal, fmt, value, met in present(values):
            figure(name, goal, fmt, value, met)
        log(f"({time.monotonic() - step_start:.0f} s)")
    log(f"== figures (whole run {time.monotonic() - started:.0f} s)")
    for line in figures:
        print(line)


if __name__ == "__main__":
    main()
