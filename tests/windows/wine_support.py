"""What the Wine tests share: a private X server, and the environment of the shared prefix."""
import os
import subprocess


class XServer:
    """A private Xvfb: boxes and windows of one test cannot be taken for another's."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.process.terminate()
        self.process.wait()


def wine_environment(prefix):
    """The process environment for the prefix, with no display until a test gives its own."""
    env = dict(os.environ, WINEPREFIX=os.path.abspath(prefix))
    env.pop("DISPLAY", None)
    return env


def stop_wine(wineserver, env):
    """Ends the prefix's own Wine processes (its server and the services it started)."""
    subprocess.run([wineserver, "-k"], env=env, timeout=60)
    # -k only asks the server to end: wait until it has, so that the next test's Wine does not
    # reach the one on its way out.
    subprocess.run([wineserver, "-w"], env=env, timeout=60)
