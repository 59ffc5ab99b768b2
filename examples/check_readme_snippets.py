#!/usr/bin/env python3
"""check_readme_snippets.py README EXAMPLES_DIR: every C snippet of the README
that names an example file ("examples/NAME.c" in the text just before it) must
be an excerpt of that file: each of its lines, but the "/* ... */" elisions,
appears in the file, in the same order. Exits 1 with the lines that do not."""
import re
import sys
from pathlib import Path

readme = Path(sys.argv[1]).read_text()
examples = Path(sys.argv[2])
failures = []
checked = 0
for match in re.finditer(r"```c\n(.*?)```", readme, re.S):
    before = readme[max(0, match.start() - 400):match.start()]
    named = re.findall(r"examples/(\w+\.c)", before)
    if not named:
        continue
    name = named[-1]
    source = [line.strip() for line in (examples / name).read_text().splitlines()]
    at = 0
    for line in match.group(1).splitlines():
        line = line.strip()
        if not line or re.fullmatch(r"/\* \.\.\..*\*/", line):
            continue
        try:
            at = source.index(line, at) + 1
        except ValueError:
            failures.append(f"{name}: not found (in order): {line}")
    checked += 1
if checked == 0:
    failures.append("no snippet of the README names an example")
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
