"""Fixtures of the binding's tests: test data and gzip files made at test
time by the peers (gzip, pigz, bgzip) and by the ekgz built in the tree."""

import gzip
import os
import random
import shutil
import subprocess

import pytest


def make_data(size, seed=1):
    """Mixed data: text lines, incompressible runs and zeros, so that files
    have several deflate blocks, stored blocks and index points."""
    rng = random.Random(seed)
    parts = []
    total = 0
    while total < size:
        kind = rng.randrange(3)
        if kind == 0:
            part = b"".join(b"line %d of %d: %s\n" % (i, rng.randrange(10**6), b"abc" * rng.randrange(20))
                            for i in range(rng.randrange(200, 2000)))
        elif kind == 1:
            part = rng.randbytes(rng.randrange(1000, 60000))
        else:
            part = bytes(rng.randrange(1000, 100000))
        parts.append(part)
        total += len(part)
    return b"".join(parts)[:size]


@pytest.fixture(scope="session")
def data():
    return make_data(700_000)


def run(*args, stdin=None):
    return subprocess.run(args, input=stdin, stdout=subprocess.PIPE, check=True).stdout


def ekgz():
    """The ekgz program to make files with: EK_TEST_EKGZ (ctest sets it),
    else the one on PATH; a test that needs it is skipped without one."""
    program = os.environ.get("EK_TEST_EKGZ") or shutil.which("ekgz")
    if program is None:
        pytest.skip("no ekgz: set EK_TEST_EKGZ or put ekgz on PATH")
    return program


# How each kind of gzip file is made from the data: by the peers, by ekgz,
# and with empty members around and between.
MAKERS = {
    "gzip": lambda d: run("gzip", "-c", "-6", stdin=d),
    "gzip-1-stored": lambda d: run("gzip", "-c", "-1", stdin=d[:100]) + run("gzip", "-c", stdin=os.urandom(200_000)),
    "pigz": lambda d: run("pigz", "-c", "-p", "2", stdin=d),
    "pigz-independent": lambda d: run("pigz", "-c", "-i", "-b", "32", "-p", "2", stdin=d),
    "bgzip": lambda d: run("bgzip", "-c", stdin=d),
    "ekgz": lambda d: run(ekgz(), "-c", "-p", "2", stdin=d),
    "ekgz-bgzf": lambda d: run(ekgz(), "-c", "--bgzf", "-p", "2", stdin=d),
    "empty-members": lambda d: (gzip.compress(b"") + gzip.compress(d[:300_000]) + gzip.compress(b"")
                                + gzip.compress(d[300_000:]) + gzip.compress(b"")),
    "only-empty-member": lambda d: gzip.compress(b""),
    "empty-file": lambda d: b"",
}


@pytest.fixture(scope="session")
def gz_files(tmp_path_factory, data):
    """Every kind of file of MAKERS, by name: (path, the gzip module's bytes)."""
    root = tmp_path_factory.mktemp("made")
    files = {}
    for name, make in MAKERS.items():
        path = root / f"{name}.gz"
        path.write_bytes(make(data))
        with gzip.open(path) as f:
            files[name] = (path, f.read())
    return files


@pytest.fixture(scope="session")
def sample(gz_files):
    """One ordinary file: gzip's output."""
    return gz_files["gzip"]
