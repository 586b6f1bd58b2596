#!/usr/bin/env python3
"""Headless Chromium on an account the installer prepared.

Chromium runs with the HOME given (its own TMPDIR and XDG folders inside)
and the user-data folder a desktop Chromium uses, $XDG_CONFIG_HOME/chromium,
so it finds the native-messaging manifest and the external-extension file
where the installer wrote them. (Headless Chromium alone would use a
throw-away folder of its own, so the folder is named.) The
extension of the host tests is loaded; the run pings the host through it
and waits a short while for the external extension to be unpacked. After the
browser has ended, the profile's "Preferences" is left for the caller.
Prints one line per check, "<name>: ok" or "<name>: <what went wrong>".

Usage:
  chromium_install.py run CHROMIUM HOME HOST_TEST_DIR EXTERNAL_ID
  chromium_install.py pack CHROMIUM HOME SOURCE_DIR
  chromium_install.py again CHROMIUM HOME
"""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import time

RESOLVER = "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"


def environment(home):
    run = os.path.join(home, "run")
    os.makedirs(run, mode=0o700, exist_ok=True)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "TMPDIR": home,
           "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_DATA_HOME": os.path.join(home, ".local/share"),
           "XDG_CACHE_HOME": os.path.join(home, ".cache"), "XDG_RUNTIME_DIR": run, "KELVANOR_UI": "headless"}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return env


def run(chromium, home, host_dir, external_id):
    sys.path.insert(0, host_dir)
    import harness  # the host tests' server, channel and scenario

    channel, server, address = harness.start_channel()

    extension = os.path.join(home, "loaded-extension")
    shutil.copytree(os.path.join(host_dir, "extension"), extension)
    with open(os.path.join(extension, "harness.js"), "w") as f:
        f.write("const HARNESS = %s;\n" % json.dumps(address))

    env = environment(home)
    data = os.path.join(env["XDG_CONFIG_HOME"], "chromium")
    browser = harness.start_browser(chromium, data, extension, env, os.path.join(home, "chromium.log"), [RESOLVER])
    scenario = harness.Scenario(channel, browser)
    c = scenario.check
    try:
        if scenario.wait_for(lambda e: e.get("event") == "hello", 60) is None:
            c("extension started", False, "no poll from the extension")
        else:
            channel.commands.put({"op": "connect"})
            scenario.wait_for(lambda e: e.get("event") == "connected", 10)
            scenario.post({"name": "ping", "callbackId": "1"})
            r, _ = scenario.reply("1")
            c("ping", r == {"callbackId": "1", "result": True}, repr(r))
            channel.commands.put({"op": "stop"})
        # Chromium unpacks an external extension into the profile shortly
        # after it starts.
        unpacked = os.path.join(data, "Default", "Extensions", external_id)
        until = time.time() + 15
        while time.time() < until and not os.path.isdir(unpacked):
            time.sleep(0.2)
        c("external extension", os.path.isdir(unpacked), "not unpacked within 15 s")
    except Exception as e:
        c("scenario ran through", False, "%s: %s" % (type(e).__name__, e))
    finally:
        harness.stop_browser(browser)
        server.shutdown()
    return harness.report(scenario)


def pack(chromium, home, source):
    """Packs source into source.crx with a new key (source.pem) and prints the extension's id."""
    result = subprocess.run([chromium, "--headless", "--no-sandbox", "--pack-extension=" + source],
                            env=environment(home), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    if result.returncode != 0 or not os.path.isfile(source + ".crx"):
        print("pack: status %d" % result.returncode)
        return 0
    der = subprocess.run(["openssl", "pkey", "-in", source + ".pem", "-pubout", "-outform", "DER"],
                         capture_output=True, check=True, timeout=30).stdout
    digest = hashlib.sha256(der).hexdigest()[:32]
    print("pack: ok")
    print("id: " + "".join(chr(ord("a") + int(c, 16)) for c in digest))
    return 0


def again(chromium, home):
    """Chromium starts on the profile and loads a page."""
    data = os.path.join(home, ".config", "chromium")
    result = subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", RESOLVER,
                             "--user-data-dir=" + data,
                             "--dump-dom", "data:text/html,<p>again</p>"],
                            env=environment(home), capture_output=True, timeout=60)
    print("again: %s" % ("ok" if b"again" in result.stdout else "status %d" % result.returncode))
    return 0


def main():
    mode = sys.argv[1]
    if mode == "run":
        return run(*sys.argv[2:6])
    if mode == "pack":
        return pack(*sys.argv[2:5])
    if mode == "again":
        return again(*sys.argv[2:4])
    return 2


if __name__ == "__main__":
    sys.exit(main())
