#!/usr/bin/env python3
"""Headless Chromium on the account that `kelvanor --updatefiles` set up.

Chromium runs with the test's home and XDG folders and the user-data folder
a desktop Chromium uses, $XDG_CONFIG_HOME/chromium, so the one manifest it
finds is the one the installer wrote there. The host tests' extension is
loaded unpacked; through it the run connects to the host the manifest names
and sends "Initialize". Prints one line per check, "<name>: ok" or
"<name>: <what went wrong>".

Usage: installed_host.py CHROMIUM HOST_TEST_DIR SCRATCH
(SCRATCH holds home/, config/, data/, cache/ and runtime/ of the test.)
"""

import json
import os
import shutil
import sys

RESOLVER = "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"


def main():
    chromium, host_dir, scratch = sys.argv[1:4]
    sys.path.insert(0, host_dir)
    import harness  # the host tests' server, channel and scenario

    channel, server, address = harness.start_channel()

    extension = os.path.join(scratch, "loaded-extension")
    shutil.copytree(os.path.join(host_dir, "extension"), extension)
    with open(os.path.join(extension, "harness.js"), "w") as f:
        f.write("const HARNESS = %s;\n" % json.dumps(address))

    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.path.join(scratch, "home"),
           "TMPDIR": os.path.join(scratch, "home"), "XDG_CONFIG_HOME": os.path.join(scratch, "config"),
           "XDG_DATA_HOME": os.path.join(scratch, "data"), "XDG_CACHE_HOME": os.path.join(scratch, "cache"),
           "XDG_RUNTIME_DIR": os.path.join(scratch, "runtime"), "KELVANOR_UI": "headless"}
    data = os.path.join(env["XDG_CONFIG_HOME"], "chromium")
    browser = harness.start_browser(chromium, data, extension, env, os.path.join(scratch, "chromium.log"), [RESOLVER])
    scenario = harness.Scenario(channel, browser)
    c = scenario.check
    try:
        if scenario.wait_for(lambda e: e.get("event") == "hello", 60) is None:
            c("extension started", False, "no poll from the extension")
        else:
            channel.commands.put({"op": "connect"})
            connected = scenario.wait_for(lambda e: e.get("event") in ("connected", "disconnect"), 20)
            c("connectNative", connected is not None and connected.get("event") == "connected", repr(connected))
            scenario.post({"name": "Initialize", "callbackId": "init"})
            r, _ = scenario.reply("init")
            c("Initialize", r == {"callbackId": "init", "result": True}, repr(r))
            channel.commands.put({"op": "stop"})
    except Exception as e:
        c("scenario ran through", False, "%s: %s" % (type(e).__name__, e))
    finally:
        harness.stop_browser(browser)
        server.shutdown()
    return harness.report(scenario)


if __name__ == "__main__":
    sys.exit(main())
