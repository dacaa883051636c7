#!/usr/bin/python3
"""The web page's checks (run_web.js) in headless Firefox: the first 20 s
played equal the renderer's bit for bit (with the late quanta over them), and
a stall of the Worker is counted as late quanta. Firefox starts no audio
context without a sound server, so it gets a private one with a null sink,
the end-to-end cases' own (tests/e2e/run_e2e.py).

    run_firefox.py PAGE_DIR RENDERER WORK_DIR
"""

import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from run_e2e import Failure, Session  # noqa: E402

# What differs between the browsers: the worklet, shared memory and the
# audio device. The seek, edit and song checks run in the Worker's engine,
# the same in both, and stay with Chromium.
CHECKS = ["first_20_seconds", "late_quanta_counted"]


def main():
    page_dir, renderer, work = sys.argv[1:4]
    session = Session(work)
    try:
        session.start_sound_server(record=False)
        checks = session.spawn("node", ["node", os.path.join(HERE, "run_web.js"), "--firefox", page_dir, renderer,
                                        os.path.join(session.root, "renders")] + CHECKS)
        return checks.wait()
    except Failure as error:
        print("FAILED: %s" % error, flush=True)
        return 1
    finally:
        session.stop()
        shutil.rmtree(session.root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
