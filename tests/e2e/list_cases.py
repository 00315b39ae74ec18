"""Prints the test cases of end-to-end scripts, one "module.Class.test_name" a line, for the
build to give each its own test entry (so that they run in parallel and a failure names its
case). The scripts are read, not imported: listing needs neither the built programs nor the
scripts' own imports.

    list_cases.py tests/e2e/test_door_pipes.py ...
"""

import ast
import os
import sys


def cases(path):
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), path)
    module = os.path.splitext(os.path.basename(path))[0]
    # Test classes, including those derived from a test class of the same script.
    test_classes = {"unittest.TestCase", "TestCase"}
    for node in tree.body:
        if not isinstance(node, ast.ClassDef):
            continue
        bases = {ast.unparse(base) for base in node.bases}
        if not bases & test_classes:
            continue
        test_classes.add(node.name)
        for item in node.body:
            if isinstance(item, ast.FunctionDef) and item.name.startswith("test"):
                yield f"{module}.{node.name}.{item.name}"


def main(paths):
    found = False
    for path in paths:
        listed = list(cases(path))
        if not listed:
            sys.exit(f"list_cases: no test cases in {path}")
        for case in listed:
            print(case)
        found = True
    return 0 if found else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
