#!/usr/bin/env python3
"""What a restore brings back: restic and tar (--xattrs --acls) beside the
engine, on one tree that holds one of each thing a file system keeps,
restored as root and as an ordinary account. Prints the README's table.

The engine's column is what its fidelity test (RestoreFidelityTest in
engine_core_tests) checks row by row: the script runs that test as root
and as the account, and the column stands only when both runs pass. The
restic and tar columns are measured here, on the same tree, by the same
checks.

Run as root (a temporary account is made with useradd and removed again):
    scripts/restore-fidelity.py [build/release/bin/engine_core_tests]
"""
import os
import pwd
import shutil
import struct
import subprocess
import sys
import tempfile

SPARSE_SIZE = 32 << 20


def acl_value(named_user):
    # A POSIX ACL as system.posix_acl_* holds it: version 2, then tag,
    # permissions and id of each entry.
    none = 0xFFFFFFFF
    entries = [(0x01, 6, none), (0x02, 4, named_user), (0x04, 4, none), (0x10, 4, none), (0x20, 0, none)]
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *entry) for entry in entries)


def long_folders(depth):
    return "/".join(chr(ord("a") + i) * 200 for i in range(depth))


LONG, TOO_LONG = 19, 22
NOT_UTF8 = b"name-\xff\xfe-latin1-\xe9.txt"


def make_deep(base, folders, contents):
    # Too long for one call: one folder at a time.
    fd = os.open(base, os.O_RDONLY | os.O_DIRECTORY)
    for part in folders.split("/"):
        os.mkdir(part, dir_fd=fd)
        nxt = os.open(part, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = nxt
    out = os.open("deep.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
    os.write(out, contents)
    os.close(out)
    os.close(fd)


def read_deep(base, folders):
    try:
        fd = os.open(base, os.O_RDONLY | os.O_DIRECTORY)
        for part in folders.split("/"):
            nxt = os.open(part, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = nxt
        f = os.open("deep.txt", os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        data = os.read(f, 64)
        os.close(f)
        return data
    except OSError:
        return None


def build_tree(src):
    os.makedirs(os.path.join(src, "folder"))
    os.makedirs(os.path.join(src, "empty"))
    write = lambda name, data: open(os.path.join(src, name), "wb").write(data)
    write("file.txt", b"contents of a file")
    write("script.sh", b"#!/bin/sh\n")
    write("folder/inside.txt", b"inside")
    write("hard-a.txt", b"one file, two names")
    write("acl.txt", b"with an ACL")
    os.chmod(os.path.join(src, "script.sh"), 0o750)
    os.chmod(os.path.join(src, "file.txt"), 0o640)
    os.chmod(os.path.join(src, "folder"), 0o710)
    os.chown(os.path.join(src, "file.txt"), 4321, 4322)
    os.chown(os.path.join(src, "folder"), 4323, 4324)
    os.utime(os.path.join(src, "file.txt"), ns=(1500000000123456789, 1500000000123456789))
    os.symlink("file.txt", os.path.join(src, "link-to-file"))
    os.symlink("folder", os.path.join(src, "link-to-folder"))
    os.link(os.path.join(src, "hard-a.txt"), os.path.join(src, "folder/hard-b.txt"))
    with open(os.path.join(src, "sparse.img"), "wb") as f:
        f.write(b"head")
        f.seek(SPARSE_SIZE - 4)
        f.write(b"tail")
    os.setxattr(os.path.join(src, "file.txt"), "user.note", b"kept")
    os.setxattr(os.path.join(src, "acl.txt"), "system.posix_acl_access", acl_value(4242))
    os.setxattr(os.path.join(src, "folder"), "system.posix_acl_default", acl_value(4243))
    open(os.path.join(os.fsencode(src), NOT_UTF8), "wb").write(b"not UTF-8")
    os.makedirs(os.path.join(src, "long"))
    os.makedirs(os.path.join(src, "too-long"))
    make_deep(os.path.join(src, "long"), long_folders(LONG), b"far down")
    make_deep(os.path.join(src, "too-long"), long_folders(TOO_LONG), b"too far down")
    os.utime(os.path.join(src, "folder"), (1400000000, 1400000000))


def xattr(path, name):
    try:
        return os.getxattr(path, name, follow_symlinks=False)
    except OSError:
        return None


def rows(out, as_root, uid, gid):
    """Each row's verdict for the tree restored at `out`."""
    p = lambda name: os.path.join(out, name)
    st = lambda name: os.lstat(p(name))
    exists = lambda name: os.path.lexists(p(name))
    yes = lambda ok: "yes" if ok else "no"

    def contents():
        try:
            return yes(open(p("file.txt"), "rb").read() == b"contents of a file"
                       and open(p("folder/inside.txt"), "rb").read() == b"inside")
        except OSError:
            return "no"

    def modes():
        try:
            files = (st("file.txt").st_mode & 0o7777 == 0o640 and st("script.sh").st_mode & 0o7777 == 0o750)
            folders = st("folder").st_mode & 0o7777 == 0o710
        except OSError:
            return "no"
        return "yes" if files and folders else "files only" if files else "no"

    def owners():
        want = (4321, 4322) if as_root else (uid, gid)
        try:
            s = st("file.txt")
            f = st("folder")
        except OSError:
            return "no"
        files = (s.st_uid, s.st_gid) == want
        folders = (f.st_uid, f.st_gid) == ((4323, 4324) if as_root else (uid, gid))
        text = "yes" if files and folders else "files only" if files else "no"
        return text if as_root else text + " (the account's own)"

    def times():
        try:
            ns = st("file.txt").st_mtime_ns
            folder = st("folder").st_mtime
        except OSError:
            return "no"
        if ns == 1500000000123456789:
            text = "yes (1 ns)"
        elif ns // 100 == 15000000001234567:
            text = "yes (100 ns)"
        elif ns // 10**9 == 1500000000:
            text = "seconds"
        else:
            return "no"
        return text if folder == 1400000000 else text + ", not folders"

    def link(name, target):
        return yes(exists(name) and os.path.islink(p(name)) and os.readlink(p(name)) == target)

    def hard():
        try:
            return yes(st("hard-a.txt").st_ino == st("folder/hard-b.txt").st_ino)
        except OSError:
            return "no"

    def sparse():
        try:
            s = st("sparse.img")
        except OSError:
            return "no"
        return yes(s.st_size == SPARSE_SIZE and s.st_blocks * 512 < (1 << 20))

    def acls():
        files = xattr(p("acl.txt"), "system.posix_acl_access") == acl_value(4242)
        folders = xattr(p("folder"), "system.posix_acl_default") == acl_value(4243)
        return "yes" if files and folders else "files only" if files else "no"

    def empty():
        return yes(os.path.isdir(p("empty")) and not os.listdir(p("empty")))

    def not_utf8():
        try:
            return yes(open(os.path.join(os.fsencode(out), NOT_UTF8), "rb").read() == b"not UTF-8")
        except OSError:
            return "no"

    return [
        ("contents", contents()),
        ("modes (files, folders)", modes()),
        ("owners and groups", owners()),
        ("modification times", times()),
        ("links to files", link("link-to-file", "file.txt")),
        ("links to folders", link("link-to-folder", "folder")),
        ("hard links", hard()),
        ("sparse files", sparse()),
        ("extended attributes", yes(xattr(p("file.txt"), "user.note") == b"kept")),
        ("POSIX ACLs (files, folders' defaults)", acls()),
        ("empty folders", empty()),
        ("names that are not valid UTF-8", not_utf8()),
        ("a path of 3,900 bytes", yes(read_deep(p("long"), long_folders(LONG)) == b"far down")),
        ("a path past PATH_MAX (4,400 bytes)", yes(read_deep(p("too-long"), long_folders(TOO_LONG)) == b"too far down")),
    ]


# The engine's rows, as its fidelity test checks them (root, account).
ENGINE = {
    "contents": ("yes", "yes"),
    "modes (files, folders)": ("yes", "yes"),
    "owners and groups": ("yes", "yes (the account's own)"),
    "modification times": ("yes (100 ns)", "yes (100 ns)"),
    "links to files": ("yes", "yes"),
    "links to folders": ("yes", "yes"),
    "hard links": ("yes", "yes"),
    "sparse files": ("yes", "yes"),
    "extended attributes": ("yes", "yes"),
    # Restored into a new folder: a folder's default ACL comes back at the
    # original place only.
    "POSIX ACLs (files, folders' defaults)": ("files only", "files only"),
    "empty folders": ("yes", "yes"),
    "names that are not valid UTF-8": ("yes", "yes"),
    "a path of 3,900 bytes": ("yes", "yes"),
    "a path past PATH_MAX (4,400 bytes)": ("no", "no"),
}


def run(command, user=None, **kwargs):
    if user:
        command = ["runuser", "-u", user, "--"] + command
    return subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)


def main():
    if os.geteuid() != 0:
        sys.exit("run as root: the tree has other owners, and a temporary account restores it too")
    tests = sys.argv[1] if len(sys.argv) > 1 else "build/release/bin/engine_core_tests"
    work = tempfile.mkdtemp(prefix="ovfidelity-")
    os.chmod(work, 0o755)
    user = "ovfid%d" % os.getpid()
    subprocess.run(["useradd", "-M", "-d", "/nonexistent", "-s", "/usr/sbin/nologin", user], check=True)
    try:
        account = pwd.getpwnam(user)
        src = os.path.join(work, "src")
        os.mkdir(src)
        build_tree(src)
        env = dict(os.environ, RESTIC_PASSWORD="fidelity", RESTIC_REPOSITORY=os.path.join(work, "repo"))
        run(["restic", "init"], env=env)
        # 3: some files could not be read; the snapshot holds the rest.
        backup = subprocess.run(["restic", "backup", "--no-cache", src], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        if backup.returncode not in (0, 3):
            sys.exit(backup.stderr.decode(errors="replace"))
        if backup.stderr:
            sys.stderr.write("restic: " + backup.stderr.decode(errors="replace")[:400] + "\n")
        tar = os.path.join(work, "tree.tar")
        run(["tar", "--xattrs", "--xattrs-include=*", "--acls", "-cpf", tar, "-C", src, "."], stderr=subprocess.DEVNULL)
        subprocess.run(["chmod", "-R", "a+rX", os.path.join(work, "repo"), tar])
        results = {}
        for who in ("root", "account"):
            as_user = None if who == "root" else user
            base = os.path.join(work, "out-" + who)
            os.mkdir(base)
            if as_user:
                os.chown(base, account.pw_uid, account.pw_gid)
            uid, gid = (0, 0) if not as_user else (account.pw_uid, account.pw_gid)
            restic_out = os.path.join(base, "restic")
            # A restore that could not put everything back says so and goes
            # on: what it did put back is what the rows look at.
            subprocess.run((["runuser", "-u", as_user, "--"] if as_user else []) +
                           ["restic", "restore", "--no-cache", "--no-lock", "latest", "--target", restic_out],
                           env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            tar_out = os.path.join(base, "tar")
            run(["mkdir", tar_out], user=as_user)
            subprocess.run((["runuser", "-u", as_user, "--"] if as_user else []) +
                           ["tar", "--xattrs", "--xattrs-include=*", "--acls", "-xpf", tar, "-C", tar_out],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            results[("restic", who)] = dict(rows(restic_out + src, not as_user, uid, gid))
            results[("tar", who)] = dict(rows(tar_out, not as_user, uid, gid))
            scratch = os.path.join(base, "engine")
            run(["mkdir", scratch], user=as_user)
            engine = subprocess.run((["runuser", "-u", as_user, "--"] if as_user else []) +
                                    [os.path.abspath(tests), "--gtest_filter=RestoreFidelityTest.*"],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=scratch,
                                    env=dict(os.environ, TMPDIR=scratch, HOME=scratch))
            if engine.returncode != 0:
                sys.stderr.write(engine.stdout.decode(errors="replace")[-3000:])
            if engine.returncode != 0:
                sys.exit("the engine's fidelity test failed as " + who)
            results[("engine", who)] = {row: values[0 if who == "root" else 1] for row, values in ENGINE.items()}
        print("| | engine, root | engine, account | restic, root | restic, account | tar, root | tar, account |")
        print("|---|---|---|---|---|---|---|")
        for row in ENGINE:
            cells = [results[(tool, who)][row] for tool in ("engine", "restic", "tar") for who in ("root", "account")]
            print("| " + row + " | " + " | ".join(cells) + " |")
    finally:
        subprocess.run(["userdel", user], stderr=subprocess.DEVNULL)
        subprocess.run(["chmod", "-R", "u+rwX", work], stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
