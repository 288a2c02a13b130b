"""Builds the Python package mirel with CMake (the extension module and the
libraries under it) and installs it: pip install . (offline, with Debian's
python3-pip, python3-setuptools, python3-wheel, pybind11-dev)."""

import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    def build_extension(self, extension):
        build = os.path.join(os.path.abspath(self.build_temp), "cmake")
        os.makedirs(build, exist_ok=True)
        subprocess.run(["cmake", "-S", HERE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DMIREL_PYTHON_EXECUTABLE=" + sys.executable], check=True)
        subprocess.run(["cmake", "--build", build, "--target", "_mirel", "-j", str(os.cpu_count() or 2)],
                       check=True)
        built = os.path.join(build, "python", "mirel")
        module = next(name for name in os.listdir(built) if name.startswith("_mirel") and name.endswith(".so"))
        target = self.get_ext_fullpath(extension.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(built, module), target)


setup(
    name="mirel",
    version="1.0",
    description="Linear-chain CRF sequence labelling: training and tagging",
    packages=["mirel"],
    package_dir={"": "python"},
    ext_modules=[Extension("mirel._mirel", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    zip_safe=False,
)
