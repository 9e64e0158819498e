"""Fails when a folder includes a header of a layer above it. The linker
keeps calls in order; this keeps the headers too (a constant or an inline
function of a higher layer would otherwise pass unseen)."""
import pathlib
import re
import sys

# Each folder with the folders it may include, itself included.
ALLOWED = {
    "formats": {"formats", "resources"},
    "os": {"os", "formats"},
    "base": {"base", "formats", "os", "resources"},
    "archives": {"archives", "base", "formats", "os"},
    "jvm": {"jvm", "base", "formats", "os"},
    "app": {"app", "jvm", "archives", "base", "formats", "os"},
    "service": {"service", "app", "jvm", "archives", "base", "formats", "os"},
    "launcher": {"launcher", "service", "app", "jvm", "archives", "base", "formats", "os"},
    "pack": {"pack", "formats"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_0-9]+)/')


def main(root):
    problems = []
    for folder, allowed in ALLOWED.items():
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                m = INCLUDE.match(line)
                if m and m.group(1) not in allowed:
                    problems.append(f"{path.relative_to(root)}:{number}: {line.strip()}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
