"""The module installed by `cmake --install` into a prefix, imported from there."""
import os
import subprocess
import sys

from conftest import outside_env

PROBE = """
import vistel
engine = vistel.Engine(32, 24)
engine.update()
print(vistel.__file__)
print([line.split()[-1] for line in open("/proc/self/maps") if "libvistel.so" in line][0])
print(engine.version, engine.camera.shape)
engine.close()
"""


def test_installed_module_runs_from_the_prefix(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run([os.environ["CMAKE"], "--install", os.environ["VISTEL_BUILD"], "--prefix",
                    str(prefix)], check=True, capture_output=True, timeout=300, env=outside_env())
    site = prefix / os.environ["VISTEL_PYTHON_INSTALL_DIR"]
    modules = sorted(p.name for p in site.iterdir())
    assert len(modules) == 2 and modules[0].startswith("vistel.") and modules[1] == "vistel.pyi"
    # The installed module only: the build tree's folder leaves the path.
    others = [p for p in os.environ["PYTHONPATH"].split(os.pathsep)
              if p != os.path.join(os.environ["VISTEL_BUILD"], "python")]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(site)] + others))
    done = subprocess.run([sys.executable, "-c", PROBE], env=env, capture_output=True, text=True,
                          timeout=120, cwd=str(tmp_path))
    assert done.returncode == 0, done.stderr
    module, library, rest = done.stdout.splitlines()
    assert module == str(site / modules[0])
    assert library.startswith(str(prefix / "lib"))  # found through the module's own RUNPATH
    assert rest == "BETA 2.0 (24, 32, 3)"
