#!/usr/bin/env python3
"""What the program installs and how it is packed, checked from the test build.

  package_test.py install        cmake --install into a staging folder (DESTDIR):
                                 the files, the man page, the completion
  package_test.py deb            a plain configure (Release) of the tree and cpack -G DEB:
                                 the package's fields and files, lintian's verdict, the
                                 hardening of the program, then installed into and
                                 removed from a dpkg root of its own
  package_test.py reproducible   a copy of the tree without git, with a build-number
                                 file, built in two folders: the same bytes

The build and source folders, the cmake and cpack commands and the version come in
the environment (tests/package/tests.cmake). Nothing is installed on the machine.
"""
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

SRC = os.environ["ZORAX_SOURCE_DIR"]
BIN = os.environ["ZORAX_BINARY_DIR"]
VERSION = os.environ["ZORAX_VERSION"]

# Every file the POSIX build installs, under the prefix; nothing else.
INSTALLED = {
    "bin/zorax",
    "share/man/man1/zorax.1.gz",
    "share/doc/zorax/README.md",
    "share/doc/zorax/copyright",
    "share/doc/zorax/changelog.gz",
    "share/bash-completion/completions/zorax",
    "share/zsh/vendor-completions/_zorax",
}


class Failures:
    def __init__(self):
        self.items = []
        self.skipped = []

    def tool(self, name):
        """True when the tool is on PATH; otherwise the check is skipped (a failure under CI)."""
        if shutil.which(name):
            return True
        self.skipped.append(name)
        print("SKIP: not found:", name)
        return False

    def check(self, ok, what):
        if not ok:
            self.items.append(what)
            print("FAIL:", what)
        return ok


def run(cmd, **kw):
    kw.setdefault("stdout", subprocess.PIPE)
    kw.setdefault("stderr", subprocess.PIPE)
    return subprocess.run(cmd, **kw)


def files_under(root):
    out = set()
    for d, _, names in os.walk(root):
        for n in names:
            out.add(os.path.relpath(os.path.join(d, n), root))
    return out


def read(path):
    with open(path, "rb") as f:
        return f.read()


def zorax_runs(f, exe, what):
    """The program packs and lists a small folder (no terminal: setsid)."""
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "NOTES.TXT"), "w") as out:
            out.write("some notes\n" * 50)
        for args in (["a", "docs", "*.*"], ["v", "docs"]):
            r = run([exe] + args, cwd=d, stdin=subprocess.DEVNULL, start_new_session=True)
            f.check(r.returncode == 0, f"{what}: zorax {' '.join(args)} exit {r.returncode}: {r.stderr[-300:]!r}")
        f.check(os.path.exists(os.path.join(d, "docs.zrx")) or os.path.exists(os.path.join(d, "DOCS.ZRX")),
                f"{what}: no archive made")


def check_man(f, page, what):
    """The page renders without a warning from groff and names the program."""
    r = run(["man", "--warnings", "-l", page], env=dict(os.environ, MANWIDTH="80", LANG="C.UTF-8", MANPAGER="cat",
                                                     PAGER="cat"))
    out = r.stdout.decode("utf-8", "replace")
    f.check(r.returncode == 0, f"{what}: man -l exit {r.returncode}")
    f.check(r.stderr.strip() == b"", f"{what}: man -l warns: {r.stderr.decode(errors='replace')[:500]}")
    f.check(re.search(r"^NAME\n\s+zorax - ", out, re.M) is not None, f"{what}: no NAME line")
    f.check(f"zorax {VERSION}" in out, f"{what}: the page does not carry version {VERSION}")


OPTIONS = ["-h", "--help", "--version", "--info", "-y", "--yes", "-f", "--force", "-n", "--no", "-k",
           "--no-clobber", "-C", "-q", "--quiet", "-0", "--color=auto", "--color=always", "--color=never"]


def complete(script, words, cwd, bindir):
    """What the bash completion offers for the words (the last one being completed),
    its own functions run by bash with the installed zorax on PATH."""
    prog = ('source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); '
            '_zorax; printf "%s\\n" "${COMPREPLY[@]}"')
    env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", ""))
    r = run(["bash", "--norc", "--noprofile", "-c", prog, script] + words, cwd=cwd, env=env)
    return sorted(x for x in r.stdout.decode().split("\n") if x), r.stderr.decode()


def complete_zsh(script, words, cwd, bindir):
    """What the zsh completion offers: its function run by zsh, compadd and _files
    standing in for the completion system (compadd's own filtering by the prefix
    is the system's: here every candidate is shown)."""
    prog = ('compadd() { while [[ $1 == -* && $1 != -- && $1 != -a ]]; do [[ $1 == -M ]] && shift; shift; done; '
            '[[ $1 == -- ]] && shift; if [[ $1 == -a ]]; then print -rl -- "${(@P)2}"; else print -rl -- "$@"; fi }; '
            '_files() { print -r -- "_files $*" }; '
            'words=("${@:2}"); CURRENT=${#words}; PREFIX=${words[CURRENT]}; source "$1"')
    env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", ""))
    r = run(["zsh", "-f", "-c", prog, "zsh", script] + words, cwd=cwd, env=env)
    return sorted(x for x in r.stdout.decode().split("\n") if x), r.stderr.decode()


def check_completion(f, root):
    """Both completions run on a folder with archives, other files and a
    folder: options, -C, command words, archive names, member names."""
    bindir = os.path.join(root, "bin")
    bash_script = os.path.join(root, "share/bash-completion/completions/zorax")
    zsh_script = os.path.join(root, "share/zsh/vendor-completions/_zorax")
    with tempfile.TemporaryDirectory() as d:
        for n in ("a.zrx", "B.EXE", "self.com", "c.txt", "d.zrx.bak", "my notes.txt"):
            with open(os.path.join(d, n), "w") as out:
                out.write(n)
        os.mkdir(os.path.join(d, "sub"))
        r = run([os.path.join(bindir, "zorax"), "a0", "arch.zrx", "c.txt", "my notes.txt"], cwd=d,
                stdin=subprocess.DEVNULL, start_new_session=True)
        f.check(r.returncode == 0, f"zorax a0 arch.zrx: exit {r.returncode}")
        members = ["c.txt", "my\\ notes.txt"]
        archives = ["B.EXE", "a.zrx", "arch.zrx", "self.com", "sub"]
        commands = ["a", "a0", "a1", "e", "l", "t", "v", "x"]
        cases = [
            (["zorax", ""], commands),
            (["zorax", "a"], ["a", "a0", "a1"]),
            (["zorax", "-"], OPTIONS),
            (["zorax", "--c"], ["--color=auto", "--color=always", "--color=never"]),
            (["zorax", "-C", ""], ["sub"]),
            (["zorax", "x", ""], archives),
            (["zorax", "x", "-"], OPTIONS),               # options also stand after the command word
            (["zorax", "-y", "-C", "sub", "v", ""], archives),
            (["zorax", "a", "new.zrx", "c"], ["c.txt"]),
            (["zorax", "t", "a.zrx", ""], []),             # no archive: no members
            (["zorax", "x", "arch.zrx", ""], members),
            (["zorax", "-n", "x", "arch.zrx", "M"], ["my\\ notes.txt"]),   # without regard to case
            (["zorax", "l", "-0", "arch.zrx", "c"], ["c.txt"]),
            (["zorax", "-C", "sub", "x", "arch.zrx", ""], members),   # the archive is named from here
        ]
        for words, want in cases:
            got, err = complete(bash_script, words, d, bindir)
            f.check(got == sorted(want) and not err,
                    f"bash completion of {words}: {got}, want {sorted(want)}; {err.strip()}")
        if not f.tool("zsh"):
            return
        zsh_cases = [
            (["zorax", ""], commands),
            (["zorax", "-"], OPTIONS),
            (["zorax", "-C", ""], ["_files -/"]),
            (["zorax", "x", ""], ["_files -g *.(#i)(zrx|exe|com)(-.)"]),
            (["zorax", "a", "new.zrx", ""], ["_files "]),
            (["zorax", "x", "-k", "arch.zrx", ""], ["c.txt", "my notes.txt"]),
        ]
        for words, want in zsh_cases:
            got, err = complete_zsh(zsh_script, words, d, bindir)
            f.check(got == sorted(want) and not err,
                    f"zsh completion of {words}: {got}, want {sorted(want)}; {err.strip()}")


def group_install(f):
    with tempfile.TemporaryDirectory() as stage:
        r = run([os.environ["ZORAX_CMAKE"], "--install", BIN, "--prefix", "/usr"],
                env=dict(os.environ, DESTDIR=stage))
        if not f.check(r.returncode == 0, f"cmake --install: {r.stderr.decode(errors='replace')}"):
            return
        root = os.path.join(stage, "usr")
        got = files_under(root)
        f.check(got == INSTALLED, f"installed {sorted(got)}, want {sorted(INSTALLED)}")
        exe = os.path.join(root, "bin/zorax")
        f.check(os.stat(exe).st_mode & stat.S_IXOTH != 0, "bin/zorax is not executable")
        zorax_runs(f, exe, "installed zorax")
        doc = os.path.join(root, "share/doc/zorax")
        f.check(read(os.path.join(doc, "README.md")) == read(os.path.join(SRC, "README.md")),
                "share/doc/zorax/README.md differs from the tree's")
        check_license(f, read(os.path.join(doc, "copyright")).decode())
        check_man(f, os.path.join(root, "share/man/man1/zorax.1.gz"), "installed man page")
        check_completion(f, root)


def check_license(f, copyright):
    """The copyright file carries LICENSE's text, line for line, as its one licence."""
    license_lines = read(os.path.join(SRC, "LICENSE")).decode().rstrip("\n").split("\n")
    want = "\n".join(" " + (line if line else ".") for line in license_lines)
    f.check(copyright.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"),
            "copyright is not in the machine-readable format")
    f.check("License: public-domain\n" + want in copyright, "copyright does not carry LICENSE's text")


def dpkg_field(deb, field):
    r = run(["dpkg-deb", "--field", deb, field])
    return r.stdout.decode().strip()


def depends_met(f, depends):
    """Each dependency of the package is installed here in a version it accepts."""
    for dep in filter(None, (d.strip() for d in depends.split(","))):
        alternatives = [a.strip() for a in dep.split("|")]
        ok = False
        for alt in alternatives:
            m = re.fullmatch(r"([a-z0-9.+-]+)(?::\w+)?(?:\s*\(\s*([<>=]+)\s*([^)\s]+)\s*\))?", alt)
            if not m:
                continue
            have = run(["dpkg-query", "-W", "-f=${Version}", m.group(1)]).stdout.decode().strip()
            if not have:
                continue
            if not m.group(2):
                ok = True
                break
            op = {">=": "ge", "<=": "le", ">>": "gt", "<<": "lt", "=": "eq"}[m.group(2)]
            if run(["dpkg", "--compare-versions", have, op, m.group(3)]).returncode == 0:
                ok = True
                break
        f.check(ok, f"dependency not met on this machine: {dep}")


def configure(f, tree, build, *args, env=None):
    r = run([os.environ["ZORAX_CMAKE"], "-S", tree, "-B", build, "-G", os.environ["ZORAX_GENERATOR"]] + list(args),
            env=env)
    return f.check(r.returncode == 0, f"configure {build}: {r.stdout.decode()[-2000:]} {r.stderr.decode()}")


def build_type(build):
    m = re.search(r"^CMAKE_BUILD_TYPE:STRING=(.*)$", read(os.path.join(build, "CMakeCache.txt")).decode(), re.M)
    return m.group(1) if m else None


def plain_build(f, tree, build, env=None):
    """A plain configure of the tree (no build type given) and its build; True when both worked."""
    if not configure(f, tree, build, env=env):
        return False
    r = run([os.environ["ZORAX_CMAKE"], "--build", build, "-j", "4"], env=env)
    return f.check(r.returncode == 0, f"build: {r.stdout.decode()[-2000:]} {r.stderr.decode()}")


def check_lintian(f, deb):
    """lintian at its default profile says nothing: no error, no warning."""
    if not f.tool("lintian"):
        return
    r = run(["lintian", "--fail-on", "error,warning", deb])
    out = r.stdout.decode(errors="replace")
    print("lintian:", out.strip() or "(nothing to report)")
    f.check(r.returncode == 0 and out.strip() == "", f"lintian exit {r.returncode}: {out}")


def check_hardening(f, exe):
    """The program has every hardening feature that dpkg-buildflags turns on here."""
    if not f.tool("hardening-check"):
        return
    r = run(["dpkg-buildflags", "--query-features", "hardening"],
            env=dict(os.environ, DEB_BUILD_MAINT_OPTIONS="hardening=+all"))
    features = set(re.findall(r"^Feature: (\w+)\nEnabled: yes", r.stdout.decode(), re.M))
    f.check({"pie", "relro", "bindnow", "stackprotector", "fortify"} <= features,
            f"dpkg-buildflags turns on only {sorted(features)}")
    args = [] if "cfprotection" in features or "branch" in features else ["--nocfprotection"]
    r = run(["hardening-check"] + args + [exe])
    print(r.stdout.decode(errors="replace"))
    f.check(r.returncode == 0, f"hardening-check {' '.join(args)}: exit {r.returncode}")


def group_deb(f):
    with tempfile.TemporaryDirectory() as out:
        build = os.path.join(out, "build")
        if not plain_build(f, SRC, build):
            return
        f.check(build_type(build) == "Release", f"a plain configure builds {build_type(build)!r}, not Release")
        debug = os.path.join(out, "debug")
        if configure(f, SRC, debug, "-DCMAKE_BUILD_TYPE=Debug"):
            f.check(build_type(debug) == "Debug", f"a Debug configure builds {build_type(debug)!r}")
        r = run([os.environ["ZORAX_CPACK"], "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"),
                 "-B", out])
        debs = [n for n in os.listdir(out) if n.endswith(".deb")]
        if not f.check(r.returncode == 0 and len(debs) == 1,
                       f"cpack -G DEB: exit {r.returncode}, made {debs}: {r.stderr.decode(errors='replace')}"):
            return
        deb = os.path.join(out, debs[0])
        f.check(dpkg_field(deb, "Package") == "zorax", "Package is not zorax")
        f.check(dpkg_field(deb, "Version") == VERSION, f"Version {dpkg_field(deb, 'Version')}, want {VERSION}")
        arch = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        f.check(dpkg_field(deb, "Architecture") == arch, f"Architecture {dpkg_field(deb, 'Architecture')}")
        depends = dpkg_field(deb, "Depends")
        f.check("libc6" in depends, f"Depends without libc6: {depends!r}")
        depends_met(f, depends)

        listing = run(["dpkg-deb", "--contents", deb]).stdout.decode()
        print(listing)
        files = {line.split()[-1][len("./usr/"):] for line in listing.splitlines() if not line.startswith("d")}
        f.check(files == INSTALLED, f"the package holds {sorted(files)}, want {sorted(INSTALLED)}")
        for line in listing.splitlines():
            f.check(" root/root " in line, f"not owned by root: {line}")
        check_lintian(f, deb)

        # Installed into and removed from a root of its own: the files come and go,
        # and the machine's own package database is not touched.
        root = os.path.join(out, "root")
        admin = os.path.join(root, "var/lib/dpkg")
        for sub in ("updates", "info", "triggers"):
            os.makedirs(os.path.join(admin, sub))
        open(os.path.join(admin, "status"), "w").close()
        dpkg = ["dpkg", f"--root={root}", "--force-not-root", "--force-depends", "--log=/dev/null"]
        r = run(dpkg + ["-i", deb])
        f.check(r.returncode == 0, f"dpkg -i: {r.stdout.decode()} {r.stderr.decode()}")
        f.check(files_under(os.path.join(root, "usr")) == INSTALLED, "dpkg -i did not put every file in place")
        zorax_runs(f, os.path.join(root, "usr/bin/zorax"), "zorax from the package")
        check_hardening(f, os.path.join(root, "usr/bin/zorax"))
        check_man(f, os.path.join(root, "usr/share/man/man1/zorax.1.gz"), "packaged man page")
        r = run(dpkg + ["-r", "zorax"])
        f.check(r.returncode == 0, f"dpkg -r: {r.stdout.decode()} {r.stderr.decode()}")
        f.check(not os.path.exists(os.path.join(root, "usr")), f"left after dpkg -r: {files_under(root) - files_under(admin)}")
        r = run(dpkg + ["-s", "zorax"])
        f.check(r.returncode != 0, "still known to dpkg after dpkg -r")


def copy_tree(dst):
    """The sources a plain build needs, without git, the build folders or the tests."""
    skip = {".git", "build", "demo", "tests", "__pycache__"}
    shutil.copytree(SRC, dst, symlinks=True,
                    ignore=lambda d, names: [n for n in names if n in skip and os.path.samefile(d, SRC)
                                             or n in (".git", "__pycache__")])


def group_reproducible(f):
    epoch, number = 921351602, "4321"     # Mar 13 1999 19:00:02 UTC
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "tree")
        copy_tree(tree)
        with open(os.path.join(tree, "pkg", "build-number"), "w") as out:
            out.write(number + "\n")
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
        for v in ("CFLAGS", "CXXFLAGS", "LDFLAGS", "CPPFLAGS"):
            env.pop(v, None)
        outs = []
        for b in ("a", "b"):
            build = os.path.join(work, "build-" + b)
            if not plain_build(f, tree, build, env=env):
                return
            outs.append(build)
        a, b = outs
        cache = read(os.path.join(a, "CMakeCache.txt")).decode()
        f.check("ZORAX_TESTS:BOOL=OFF" in cache, "a plain configure builds the tests")
        for name in ("zorax", "pkg/zorax.1.gz"):
            f.check(read(os.path.join(a, name)) == read(os.path.join(b, name)), f"{name}: the two builds differ")
        r = run([os.path.join(a, "zorax"), "/*"], stdin=subprocess.DEVNULL, start_new_session=True,
                env=dict(os.environ, LANG="C", NO_COLOR="1"))
        text = (r.stdout + r.stderr).decode("latin-1")
        f.check(r.returncode == 200, f"/*: exit {r.returncode}")
        for label, value in (("Build:", number), ("Date:", "Mar 13 1999"), ("Time:", "19:00:02")):
            f.check(re.search(re.escape(label) + r"\s+" + re.escape(value) + r"\.", text) is not None,
                    f"the information screen does not show {label} {value}: {text[-800:]!r}")


def main():
    groups = {"install": group_install, "deb": group_deb, "reproducible": group_reproducible}
    f = Failures()
    groups[sys.argv[1]](f)
    print(f"{sys.argv[1]}: {len(f.items)} failure(s)")
    if f.items:
        return 1
    if f.skipped:
        # A skip (77), or a failure where every tool is required (CI).
        return 1 if os.environ.get("ZORAX_REQUIRE_ALL") else 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
