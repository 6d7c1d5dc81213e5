"""A generated file that is checked in: written from what its generator
makes, or checked against it.

    import generated_file
    generated_file.write_or_check(path, text, check, source, target)
"""
import difflib
import os
import sys


def write_or_check(path, text, check, source, target):
    """Writes `text` to `path` in one step, with LF line ends; with `check`,
    writes nothing and exits with a message and the first lines of the
    difference when `path` holds anything else. `source` names what `text`
    was made from, `target` the make target that writes it."""
    if check:
        try:
            # Untranslated, so that a CR or a CR LF in the tree counts as a
            # difference.
            with open(path, encoding="utf-8", newline="") as f:
                current = f.read()
        except OSError as e:
            sys.exit("%s: %s" % (path, e.strerror))
        if current != text:
            diff = difflib.unified_diff(current.splitlines(True), text.splitlines(True), "tree",
                                        "from " + source)
            sys.stdout.writelines(list(diff)[:200])
            sys.exit("%s is not what %s gives: run `make %s`" % (os.path.relpath(path), source,
                                                                  target))
        return
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(tmp, path)
