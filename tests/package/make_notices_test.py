#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
"""make_notices.py on small made-up inputs: what a good list gives, and each way a list can fall
behind Qt's configuration or Debian's copyright file, which must stop the Windows packaging.

    make_notices_test.py <packaging/windows/make_notices.py>
"""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None

COPYRIGHT = """\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: qtbase

Files: *
Copyright: 2016-2022 The Qt Company Ltd.
License: LGPL-3 or GPL-2

Files: src/3rdparty/zlib/import_from_zlib_tarball.sh
Copyright: 2017 Someone
License: LGPL-3 or GPL-2

Files: src/3rdparty/zlib/src/*
Copyright: 1995-2017 Jean-loup Gailly
License: Zlib

Files: src/3rdparty/md4c/*
Copyright: 2016-2020 Martin Mitas
License: Expat

Files: src/corelib/tools/qhash.cpp
Copyright: 2012 A Qt contributor
License: LGPL-3 or GPL-2

License: LGPL-3
 The LGPL-3 can be found in /usr/share/common-licenses/LGPL-3.

License: GPL-2
 The GPL-2 can be found in /usr/share/common-licenses/GPL-2.

License: Zlib
 ZLIB-PERMISSION-TEXT

License: Expat
 EXPAT-PERMISSION-TEXT
"""

CONFIGURE_LOG = """\
-- Configure summary:

Support enabled for:
  Using system zlib ...................... no
Qt Gui:
  Image formats:
    JPEG ................................. no
      Using system libjpeg ............... no
  Text formats:
    MarkdownReader ....................... yes
      Using system libmd4c ............... no
Note: Using static linking will disable the use of dynamically loaded plugins.
-- Configuring done
"""

LIST = """\
# a comment line
Project: P05a tools
Project-Address: https://p05a-tools.example.org

Component: Qt
Library: Qt6Core
From: qt6-base
Select: files:*
License: LGPL-3 or GPL-2

Component: zlib
Version: 1.2.13
Library: Qt6BundledZLIB
Configure: Using system zlib
From: qt6-base
Select: under:src/3rdparty/zlib/
Select: not-path:src/3rdparty/zlib/import_from_zlib_tarball.sh
License: Zlib

Component: MD4C
Library: Qt6Gui
Configure: Using system libmd4c
From: qt6-base
Select: under:src/3rdparty/md4c/
License: Expat

Component: SipHash
Library: Qt6Core
From: qt6-base
Select: unlisted:src/corelib/tools/qhash.cpp
Copyright: 2012-2014 Jean-Philippe Aumasson
License: CC0-1.0

Component: Network-only part
Library: Qt6Network
From: qt6-base
Select: files:*
License: LGPL-3 or GPL-2

Component: Runtime
From: runtime-dev
Select: whole-file
License-Texts: GPL-3
"""

RUNTIME_COPYRIGHT = "The runtime is free software.\nRUNTIME-NOTICE\n"
LINKED = "libQt6Core.a libQt6Gui.a libQt6Widgets.a libQt6BundledZLIB.a libqwindows.a"


class MakeNotices(unittest.TestCase):
    def run_script(self, list_text=LIST, copyright_text=COPYRIGHT, log=CONFIGURE_LOG, linked=LINKED,
                   configuration="qt6-base 6.4.2+dfsg-10\n-DBUILD_SHARED_LIBS=OFF\n"):
        folder = self.enterContext(tempfile.TemporaryDirectory())
        files = {"list": list_text, "copyright": copyright_text, "log": log, "runtime": RUNTIME_COPYRIGHT,
                 "configuration": configuration}
        for name, text in files.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)
        licenses = os.path.join(folder, "common-licenses")
        os.mkdir(licenses)
        for name in ("LGPL-3", "GPL-3", "GPL-2", "CC0-1.0"):
            with open(os.path.join(licenses, name), "w", encoding="utf-8") as f:
                f.write(f"FULL-TEXT-OF-{name}\n")
        output = os.path.join(folder, "notices.txt")
        result = subprocess.run(
            [sys.executable, SCRIPT, "--list", files_path(folder, "list"),
             "--qt-copyright", files_path(folder, "copyright"), "--qt-configure-log", files_path(folder, "log"),
             "--qt-configuration", files_path(folder, "configuration"), "--linked", linked,
             "--program-version", "9.8.7", "--output", output,
             "--copyright", f"runtime-dev={files_path(folder, 'runtime')}", "--version", "runtime-dev=1.0-1",
             "--common-licenses", licenses],
            capture_output=True, text=True)
        notices = None
        if os.path.exists(output):
            with open(output, "rb") as f:
                notices = f.read()
        return result, notices

    def test_good_list_gives_every_linked_part_with_its_texts(self):
        result, notices = self.run_script()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn(b"\n", notices.replace(b"\r\n", b""), "Windows line ends throughout")
        text = notices.decode("utf-8").replace("\r\n", "\n")
        # Paragraphs are wrapped: phrases are compared with every run of blanks and line ends as one blank.
        words = " ".join(text.split())
        for expected in (
                "P05a tools 9.8.7 for Windows",
                "Qt 6.4.2 libraries (Qt's qtbase): Core, Gui, Widgets, and the plugins qwindows.",
                "Pesoforja.exe, Pesolente.exe and p05a.exe are single files",
                "p05a.exe, a console program, is statically linked",
                "qt6-base, version 6.4.2+dfsg-10", "apt-get source qt6-base=6.4.2+dfsg-10",
                "zlib 1.2.13", "Linked from: libQt6BundledZLIB.a", "Files: src/3rdparty/zlib/src/*",
                "MD4C", "Files: src/3rdparty/md4c/*",
                "SipHash", "Copyright: 2012-2014 Jean-Philippe Aumasson",
                "Runtime", "version 1.0-1", "RUNTIME-NOTICE",
                "ZLIB-PERMISSION-TEXT", "EXPAT-PERMISSION-TEXT",
                "FULL-TEXT-OF-LGPL-3", "FULL-TEXT-OF-GPL-3", "FULL-TEXT-OF-GPL-2", "FULL-TEXT-OF-CC0-1.0"):
            self.assertIn(" ".join(expected.split()), words)
        # A library not on the link lines, a maintainer's script, a feature that is off: none of them.
        for absent in ("Network-only part", "import_from_zlib_tarball.sh", "libjpeg"):
            self.assertNotIn(absent, text)
        self.assertIn("\n    -DBUILD_SHARED_LIBS=OFF\n", text, "the Qt options, one a line")
        self.assertEqual(text.count("FULL-TEXT-OF-GPL-3"), 1, "each licence text once")
        self.assertIn("Network-only part (libQt6Network.a is not linked)", result.stdout)

    def test_changes_of_ours_to_qt_are_named_apart_from_its_options(self):
        words = {}
        for label, extra in (("none", ""), ("one", "patch fix-one.patch 0123abcd\n")):
            result, notices = self.run_script(
                configuration="qt6-base 6.4.2+dfsg-10\n-DBUILD_SHARED_LIBS=OFF\n" + extra)
            self.assertEqual(result.returncode, 0, result.stderr)
            text = notices.decode("utf-8").replace("\r\n", "\n")
            self.assertIn("\n    -DBUILD_SHARED_LIBS=OFF\n", text)
            self.assertNotIn("    patch ", text, "a change is no configure option")
            words[label] = " ".join(text.split())
        self.assertIn("built without changes of ours", words["none"])
        self.assertNotIn("fix-one.patch", words["none"])
        self.assertIn("these of ours, which the programs' source carries in packaging/windows/qt-patches/: "
                      "fix-one.patch", words["one"])
        self.assertNotIn("without changes of ours", words["one"])

    def test_list_that_falls_behind_stops_the_packaging(self):
        cases = [
            ("a bundled library in effect without an entry",
             dict(log=CONFIGURE_LOG.replace("Qt Gui:", "  Using system PCRE2 ..................... no\nQt Gui:")),
             'no entry in the list: "Using system PCRE2"'),
            ("a built-in copy in effect without an entry",
             dict(log=CONFIGURE_LOG.replace("Qt Gui:", "  Built-in copy of the MIME database ..... yes\nQt Gui:")),
             'no entry in the list: "Built-in copy of the MIME database"'),
            ("a feature that was turned on, its bundled library without an entry",
             dict(log=CONFIGURE_LOG.replace("JPEG ................................. no",
                                            "JPEG ................................. yes")),
             'no entry in the list: "Using system libjpeg"'),
            ("an entry whose bundled library is no longer built",
             dict(log=CONFIGURE_LOG.replace("MarkdownReader ....................... yes",
                                            "MarkdownReader ....................... no")),
             'MD4C: its configure line "Using system libmd4c" is not in effect'),
            ("a log without a configure summary",
             dict(log="-- Configuring done\n"), "holds no configure summary"),
            ("Debian's licence differs from the list's",
             dict(copyright_text=COPYRIGHT.replace("Martin Mitas\nLicense: Expat", "Martin Mitas\nLicense: Zlib")),
             "MD4C: Debian's copyright file gives \"Zlib\", the list says \"Expat\""),
            ("a selection that finds nothing",
             dict(list_text=LIST.replace("under:src/3rdparty/md4c/", "under:src/3rdparty/md4c-renamed/")),
             '"under:src/3rdparty/md4c-renamed/" finds nothing'),
            ("Debian now gives an unlisted file the entry's licence",
             dict(copyright_text=COPYRIGHT.replace("A Qt contributor\nLicense: LGPL-3 or GPL-2",
                                                   "A Qt contributor\nLicense: CC0-1.0")),
             "now gives src/corelib/tools/qhash.cpp the licence CC0-1.0"),
            ("a licence with no text anywhere",
             dict(list_text=LIST.replace("License: CC0-1.0", "License: Made-Up-1.0")),
             "no text of the licence Made-Up-1.0"),
            ("link lines that were not read",
             dict(linked="libqwindows.a"), "do not include Qt6Core"),
        ]
        for name, changes, error in cases:
            with self.subTest(name):
                result, notices = self.run_script(**changes)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(error, result.stderr)
                self.assertIsNone(notices, "no notices file when the list is wrong")


def files_path(folder, name):
    return os.path.join(folder, name)


if __name__ == "__main__":
    SCRIPT = sys.argv.pop(1)
    unittest.main()
