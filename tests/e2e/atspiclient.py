#!/usr/bin/python3
"""A small screen-reader client for the end-to-end tests: it reads the accessibility tree of
the running velmorin over AT-SPI and presses its objects, as a screen reader's user does.

  atspiclient.py [--timeout S] tree          every object, depth first, one JSON object a line
  atspiclient.py [--timeout S] press NAME    does the "Press" action of the first object named NAME
  atspiclient.py [--timeout S] wait NAME     waits for an object named NAME

Each command waits at most S seconds (15 by default) for the program and the object to show
up, and exits with status 1 when they do not."""

import argparse
import json
import sys
import time

import pyatspi

APPLICATION = "velmorin"


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == APPLICATION:
            return app
    return None


def walk(node, depth=0):
    """Yields (depth, object) for node and everything below it; a vanished object ends its branch."""
    yield depth, node
    try:
        children = list(node)
    except Exception:
        return
    for child in children:
        if child is not None:
            yield from walk(child, depth + 1)


def describe(depth, node):
    value = None
    try:
        value = node.queryValue().currentValue
    except NotImplementedError:
        pass
    actions = []
    try:
        action = node.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        pass
    return {
        "depth": depth,
        "focused": node.getState().contains(pyatspi.STATE_FOCUSED),
        "role": node.getRoleName(),
        "name": node.name,
        "description": node.description,
        "value": value,
        "actions": actions,
    }


def find(name):
    app = application()
    if app is None:
        return None
    for _, node in walk(app):
        try:
            if node.name == name:
                return node
        except Exception:
            continue
    return None


def until(deadline, probe):
    while True:
        found = probe()
        if found is not None or time.monotonic() >= deadline:
            return found
        time.sleep(0.2)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--timeout", type=float, default=15)
    parser.add_argument("command", choices=["tree", "press", "wait"])
    parser.add_argument("name", nargs="?")
    args = parser.parse_args()
    deadline = time.monotonic() + args.timeout

    if args.command == "tree":
        app = until(deadline, application)
        if app is None:
            sys.exit(f"atspiclient: no application {APPLICATION} on the accessibility bus")
        for depth, node in walk(app):
            try:
                print(json.dumps(describe(depth, node)))
            except Exception:
                continue
        return

    node = until(deadline, lambda: find(args.name))
    if node is None:
        sys.exit(f"atspiclient: no object named {args.name!r}")
    if args.command == "press":
        action = node.queryAction()
        for i in range(action.nActions):
            if action.getName(i) == "Press":
                action.doAction(i)
                return
        sys.exit(f"atspiclient: {args.name!r} cannot be pressed")


if __name__ == "__main__":
    main()
