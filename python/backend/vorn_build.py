"""The build backend of the vorn Python package (PEP 517): CMake builds
the extension, its type stub and the vorn command, laid out as the
package in <build>/python/vorn/, and this backend packs that directory
into a wheel.  It needs no other package than the standard library, so
that pip and python3 -m build run it without network access
(--no-build-isolation) with Debian's cmake and compilers.

Config settings (pip --config-settings KEY=VALUE, python3 -m build -C KEY=VALUE):
  build-dir  the CMake build tree to use, made if missing (default
             build/python-wheel in the source tree); an existing tree,
             build/default say, is brought up to date and packed as it is.
  jobs       parallel build jobs (default: the machine's cores).
"""

import base64
import hashlib
import os
import re
import stat
import subprocess
import sys
import sysconfig
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TARGETS = ["vorn_python", "vorn_python_package", "vorn_python_command", "vorn_python_stub"]


def _version():
    """The library's version, as its header gives it to programs."""
    with open(os.path.join(SOURCE, "engine", "vorn_version.h"), encoding="utf-8") as f:
        return re.search(r'#define VORN_VERSION_STRING "([0-9.]+)"', f.read()).group(1)


def _setting(config_settings, key, default):
    value = (config_settings or {}).get(key, default)
    return value[-1] if isinstance(value, list) else value


def _tag():
    """The wheel's tag: this interpreter, its ABI and platform (the
    extension is compiled for them)."""
    version = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{version}-{version}-{platform}"


def _metadata():
    return (f"Metadata-Version: 2.1\nName: vorn\nVersion: {_version()}\n"
            "Summary: Analytic queueing-network models solved by libvorn's engine\n"
            "Requires-Python: >=3.9\nRequires-Dist: numpy\n"
            "Provides-Extra: notebook\nRequires-Dist: pandas; extra == \"notebook\"\n"
            "Requires-Dist: matplotlib; extra == \"notebook\"\n")


def _built_package(config_settings):
    """The package directory of the build tree, built."""
    build = os.path.abspath(_setting(config_settings, "build-dir",
                                     os.path.join(SOURCE, "build", "python-wheel")))
    jobs = str(_setting(config_settings, "jobs", os.cpu_count() or 1))
    if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DBUILD_TESTING=OFF", "-DVORN_BENCHMARKS=OFF",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True,
                       stdout=sys.stderr)
    targets = [t for t in TARGETS if _has_target(build, t)]
    subprocess.run(["cmake", "--build", build, "-j", jobs, "--target", *targets], check=True,
                   stdout=sys.stderr)
    package = os.path.join(build, "python", "vorn")
    if not os.path.exists(os.path.join(package, "__init__.py")):
        raise RuntimeError(f"{build} holds no vorn package: CMake found no Python "
                           "development files or pybind11 (scripts/install-deps installs them)")
    return package


def _has_target(build, target):
    """Whether the build tree has the target (the stub and the command
    are left out of a build without mypy or CLI11)."""
    listed = subprocess.run(["cmake", "--build", build, "--target", "help"],
                            capture_output=True, text=True)
    return listed.returncode != 0 or re.search(rf"\b{target}\b", listed.stdout) is not None


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _dist_info(tag):
    return {
        "METADATA": _metadata(),
        "WHEEL": f"Wheel-Version: 1.0\nGenerator: vorn_build\nRoot-Is-Purelib: false\n"
                 f"Tag: {tag}\n",
        "entry_points.txt": "[console_scripts]\nvorn = vorn.__main__:main\n",
    }


def _package_files(package):
    for root, dirs, files in os.walk(package):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for name in sorted(files):
            if name.endswith((".pyc", ".new")):
                continue
            path = os.path.join(root, name)
            yield path, "vorn/" + os.path.relpath(path, package).replace(os.sep, "/")


def _write(archive, name, data, records, executable=False):
    info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = (stat.S_IFREG | (0o755 if executable else 0o644)) << 16
    archive.writestr(info, data)
    records.append(_record_line(name, data))


# ---- PEP 517 hooks

def get_requires_for_build_wheel(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    info = f"vorn-{_version()}.dist-info"
    os.makedirs(os.path.join(metadata_directory, info), exist_ok=True)
    for name, text in _dist_info(_tag()).items():
        with open(os.path.join(metadata_directory, info, name), "w", encoding="utf-8") as f:
            f.write(text)
    return info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    package = _built_package(config_settings)
    tag = _tag()
    name = f"vorn-{_version()}-{tag}.whl"
    info = f"vorn-{_version()}.dist-info"
    records = []
    path = os.path.join(wheel_directory, name)
    with zipfile.ZipFile(path + ".part", "w") as archive:
        for source, target in _package_files(package):
            with open(source, "rb") as f:
                data = f.read()
            _write(archive, target, data, records, executable=os.access(source, os.X_OK))
        for file, text in _dist_info(tag).items():
            _write(archive, f"{info}/{file}", text.encode(), records)
        records.append(f"{info}/RECORD,,")
        _write(archive, f"{info}/RECORD", ("\n".join(records) + "\n").encode(), [])
    os.replace(path + ".part", path)
    return name
