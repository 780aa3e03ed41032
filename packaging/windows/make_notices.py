#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
"""Writes the third-party notices of the Windows programs.

Pesoforja.exe, Pesolente.exe and p05a.exe carry a static Qt, the code Qt bundles, and the compiler's runtime.
What they carry is listed by hand in third_party.list; the copyright and licence texts come from
Debian's copyright files (qt6-base's from the source package the static Qt was built from, the
compiler's from the installed packages). The list is checked against those inputs, so that the
notices cannot silently fall behind them:

- every bundled library that Qt's configure summary shows in effect has an entry;
- every entry that names a configure line finds it in effect;
- every entry's licence is the licence Debian's copyright file gives for its files;
- an entry that Debian's file does not cover separately is still not covered separately.

    make_notices.py --list third_party.list --qt-copyright qt6-base.copyright
                    --qt-configure-log qt-configure.log --qt-configuration .p05a-complete
                    --linked "libQt6Core.a libQt6Gui.a ..." --program-version 0.1.0
                    --output THIRD-PARTY-NOTICES.txt
"""
import argparse
import os
import re
import subprocess
import sys
import textwrap

COMMON_LICENSES = "/usr/share/common-licenses"
# The LGPL-3 is a set of extra permissions on top of the GPL-3, and asks for both texts.
ALSO_NEEDS = {"LGPL-3": ["GPL-3"]}


class NoticeError(Exception):
    pass


class Paragraph:
    """One deb822 paragraph: fields in order, each value with its continuation lines."""

    def __init__(self, lines):
        self.lines = lines
        self.fields = []
        for line in lines:
            if line[:1] in (" ", "\t") and self.fields:
                self.fields[-1][1].append(line)
            else:
                name, colon, value = line.partition(":")
                if not colon:
                    raise NoticeError(f"not a field: {line!r}")
                self.fields.append((name.strip(), [value.strip()]))

    def first(self):
        return self.fields[0][0]

    def get(self, name, default=None):
        for field, value in self.fields:
            if field.lower() == name.lower():
                return "\n".join(value)
        return default

    def all(self, name):
        return ["\n".join(value) for field, value in self.fields if field.lower() == name.lower()]

    def text(self):
        return "\n".join(self.lines)


def paragraphs(text):
    result, lines = [], []
    for line in text.splitlines():
        if line.startswith("#"):
            continue
        if not line.strip():
            if lines:
                result.append(Paragraph(lines))
            lines = []
        else:
            lines.append(line.rstrip())
    if lines:
        result.append(Paragraph(lines))
    return result


def field_text(value):
    """The text of a multi-line field: one leading blank off each line, a lone "." is an empty line."""
    lines = value.split("\n")[1:]
    return "\n".join("" if line.strip() == "." else line[1:] for line in lines)


def glob_regex(pattern):
    # Copyright format 1.0: "*" is any run of characters, slashes included; "?" is one character.
    return re.compile("".join(".*" if c == "*" else "." if c == "?" else re.escape(c) for c in pattern) + r"\Z")


class CopyrightFile:
    def __init__(self, name, path):
        self.name, self.path = name, path
        try:
            with open(path, encoding="utf-8") as f:
                self.raw = f.read()
        except OSError as e:
            raise NoticeError(f"{name}: cannot read its copyright file {path}: {e.strerror}")
        self.stanzas, self.licenses = [], {}
        first = self.raw.lstrip().split("\n", 1)[0]
        self.machine_readable = first.startswith("Format:")
        if not self.machine_readable:
            return
        for paragraph in paragraphs(self.raw)[1:]:
            if paragraph.first() == "Files":
                patterns = paragraph.get("Files").split()
                self.stanzas.append((patterns, paragraph))
            elif paragraph.first() == "License":
                self.licenses[paragraph.get("License").split("\n")[0].strip()] = paragraph

    def governing(self, path):
        found = None
        for patterns, paragraph in self.stanzas:
            if any(glob_regex(p).match(path) for p in patterns):
                found = (patterns, paragraph)
        if not found:
            raise NoticeError(f"{self.name}: no stanza of its copyright file covers {path}")
        return found


def licence_names(expression):
    return [n.strip() for n in re.split(r"\s+(?:or|and)\s+", expression.strip()) if n.strip()]


def summary_lines(log_text):
    """The configure summary's lines that say Qt builds its own copy of a library, and are in effect."""
    lines = log_text.splitlines()
    start = next((i for i, line in enumerate(lines) if line.rstrip().endswith("Configure summary:")), None)
    if start is None:
        raise NoticeError("the Qt configure log holds no configure summary")
    found, stack = [], []
    for line in lines[start + 1:]:
        if line.startswith("Note:") or line.startswith("--"):
            break
        if not line.strip():
            continue
        indent = len(line) - len(line.lstrip())
        match = re.match(r"\s*(\S.*?)\s+\.{2,}\s*(\S.*?)\s*$", line)
        label, value = (match.group(1), match.group(2)) if match else (line.strip().rstrip(":"), None)
        while stack and stack[-1][0] >= indent:
            stack.pop()
        # A line under a feature that is off builds nothing (JPEG off: its bundled libjpeg is unused).
        in_effect = all(v != "no" for _, _, v in stack)
        bundled = (label.startswith("Using system") and value == "no") or (label.startswith("Built-in") and value == "yes")
        if bundled:
            found.append((label, in_effect))
        stack.append((indent, label, value))
    return found


def package_version(package):
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True, check=True)
    except (OSError, subprocess.CalledProcessError):
        raise NoticeError(f"{package}: not installed, so neither its version nor its copyright file is known")
    return out.stdout.strip()


def library_name(name):
    name = os.path.basename(name.strip())
    if name.startswith("lib"):
        name = name[3:]
    return name[:-2] if name.endswith(".a") else name


class Notices:
    def __init__(self, args):
        self.args = args
        self.lines = []
        self.texts_done = set()
        self.text_blocks = []
        self.qt_configuration = open(args.qt_configuration, encoding="utf-8").read().split("\n")
        head = self.qt_configuration[0].split()
        if len(head) != 2 or head[0] != "qt6-base":
            raise NoticeError(f"{args.qt_configuration}: the first line is not \"qt6-base <version>\"")
        self.qt_version = head[1]
        self.copyrights = {"qt6-base": CopyrightFile("qt6-base", args.qt_copyright)}
        self.versions = {"qt6-base": self.qt_version}
        for item in args.copyright:
            name, _, path = item.partition("=")
            self.copyrights[name] = CopyrightFile(name, path)
        for item in args.version:
            name, _, version = item.partition("=")
            self.versions[name] = version
        self.linked = {library_name(n) for n in " ".join(args.linked).replace(",", " ").split()}
        if "Qt6Core" not in self.linked:
            raise NoticeError("the linked libraries do not include Qt6Core: the link maps were not read")

    def copyright_of(self, package):
        if package not in self.copyrights:
            self.copyrights[package] = CopyrightFile(package, f"/usr/share/doc/{package}/copyright")
        return self.copyrights[package]

    def version_of(self, package):
        if package not in self.versions:
            self.versions[package] = package_version(package)
        return self.versions[package]

    # -- checks ------------------------------------------------------------------------------------

    def check_configure_summary(self, entries):
        with open(self.args.qt_configure_log, encoding="utf-8", errors="replace") as f:
            summary = summary_lines(f.read())
        listed = {}
        for entry in entries:
            for line in entry.all("Configure"):
                listed.setdefault(line, []).append(entry)
        errors = []
        in_effect = {label for label, effect in summary if effect}
        for label in sorted(in_effect):
            if label not in listed:
                errors.append(f"the Qt configure summary shows a bundled library with no entry in the list: \"{label}\"")
        for label, owners in listed.items():
            for entry in owners:
                if entry.get("Linked", "yes") != "no" and label not in in_effect:
                    errors.append(f"{entry.get('Component')}: its configure line \"{label}\" is not in effect in the "
                                  "Qt configure summary; check the list")
        if errors:
            raise NoticeError("\n".join(errors))
        return summary

    def selected_stanzas(self, entry, copyright_file):
        chosen, unlisted = [], False
        for rule in entry.all("Select"):
            kind, _, argument = rule.partition(":")
            if kind == "whole-file":
                continue
            if not copyright_file.machine_readable:
                raise NoticeError(f"{entry.get('Component')}: {copyright_file.path} is not machine-readable; "
                                  "only whole-file works")
            if kind == "files":
                hits = [s for s in copyright_file.stanzas if argument in s[0]]
            elif kind == "under":
                hits = [s for s in copyright_file.stanzas if any(p.startswith(argument) for p in s[0])]
            elif kind == "path":
                hits = [copyright_file.governing(argument)]
            elif kind == "not-under":
                chosen = [s for s in chosen if not all(p.startswith(argument) for p in s[0])]
                continue
            elif kind == "not-path":
                dropped = copyright_file.governing(argument)
                chosen = [s for s in chosen if s[1] is not dropped[1]]
                continue
            elif kind == "unlisted":
                patterns, paragraph = copyright_file.governing(argument)
                given = paragraph.get("License").split("\n")[0].strip()
                if given == entry.get("License"):
                    raise NoticeError(f"{entry.get('Component')}: Debian's copyright file of {copyright_file.name} "
                                      f"now gives {argument} the licence {given} ({' '.join(patterns)}); "
                                      "select that stanza instead")
                unlisted = True
                continue
            else:
                raise NoticeError(f"{entry.get('Component')}: unknown selection {rule!r}")
            if not hits:
                raise NoticeError(f"{entry.get('Component')}: \"{rule}\" finds nothing in the copyright file "
                                  f"of {copyright_file.name}")
            chosen += [h for h in hits if h not in chosen]
        return chosen, unlisted

    def check_licences(self, entry, stanzas):
        found = []
        for _, paragraph in stanzas:
            expression = paragraph.get("License").split("\n")[0].strip()
            if expression not in found:
                found.append(expression)
        listed = [e.strip() for e in entry.get("License", "").split(";") if e.strip()]
        if sorted(found) != sorted(listed):
            raise NoticeError(f"{entry.get('Component')}: Debian's copyright file gives \"{'; '.join(found)}\", "
                              f"the list says \"{'; '.join(listed)}\"; check and update the list")

    # -- texts -------------------------------------------------------------------------------------

    def add_common_licence(self, name):
        if ("common", name) in self.texts_done:
            return
        path = os.path.join(self.args.common_licenses, name)
        if not os.path.isfile(path):
            raise NoticeError(f"no text of the licence {name} in {self.args.common_licenses}")
        self.texts_done.add(("common", name))
        with open(path, encoding="utf-8") as f:
            self.text_blocks.append((f"{name} (full text)", f.read().rstrip("\n")))
        for other in ALSO_NEEDS.get(name, []):
            self.add_common_licence(other)

    def add_licence_text(self, name, copyright_file):
        paragraph = copyright_file.licenses.get(name) if copyright_file else None
        if paragraph is None:
            self.add_common_licence(name)
            return
        key = (copyright_file.name, name)
        if key in self.texts_done:
            return
        self.texts_done.add(key)
        text = field_text(paragraph.get("License"))
        self.text_blocks.append((f"{name} (as given in Debian's copyright file of {copyright_file.name})", text))
        for reference in re.findall(r"/usr/share/common-licenses/([A-Za-z0-9.+-]*[A-Za-z0-9+])", text):
            self.add_common_licence(reference)

    # -- output ------------------------------------------------------------------------------------

    def out(self, text=""):
        self.lines.extend(text.split("\n"))

    def heading(self, text, rule="="):
        self.out(text)
        self.out(rule * len(text))
        self.out()

    def qt_section(self):
        modules = sorted(n[3:] for n in self.linked if n.startswith("Qt6") and not n.startswith("Qt6Bundled"))
        plugins = sorted(n for n in self.linked if not n.startswith("Qt6"))
        upstream = re.sub(r"(\+dfsg.*|-[^-]*)$", "", self.qt_version)
        lines = [line for line in self.qt_configuration[1:] if line.strip()]
        options = [line for line in lines if not line.startswith("patch ")]
        patches = [line.split()[1] for line in lines if line.startswith("patch ")]
        project = self.project
        self.heading(f"Qt {upstream}")
        self.out(textwrap.fill(
            f"Pesoforja.exe and Pesolente.exe are statically linked with these Qt {upstream} libraries "
            f"(Qt's qtbase): {', '.join(modules)}" + (f", and the plugins {', '.join(plugins)}" if plugins else "")
            + ". p05a.exe, a console program, is statically linked with those of them that draw nothing. Qt is offered under \"LGPL-3 or GPL-2\"; these programs use it under the GNU Lesser General "
            "Public License version 3 (LGPL-3), whose text and the text of the GNU General Public License "
            "version 3 it builds on are at the end of this file.", 78))
        self.out()
        self.out(textwrap.fill(
            "Your rights under the LGPL-3: you may use, change and share Qt under its terms. Because Qt is "
            "linked into the programs, you may also change Qt and link the programs with your changed Qt: the "
            f"complete source of both programs is available under the MIT licence (see LICENSE.txt) from "
            f"{project.get('Project-Address')}, with the script that built them. Build your Qt static for "
            "Windows with the options below, then \"P05A_WIN_QT=<your Qt> scripts/windows build\" links the "
            "programs with it.", 78))
        self.out()
        self.out(textwrap.fill(
            f"The corresponding source of Qt is Debian's source package qt6-base, version {self.qt_version}, "
            + ("built without changes of ours (Debian's own patches applied)" if not patches else
               "built with Debian's own patches and these of ours, which the programs' source carries in "
               "packaging/windows/qt-patches/: " + ", ".join(patches) + " (each says what it changes and why)")
            + ": on Debian 12 \"apt-get source qt6-base=" + self.qt_version + "\", or from "
            "https://snapshot.debian.org/package/qt6-base/" + self.qt_version.replace("+", "%2B") + "/ . "
            "It was configured for Windows (mingw-w64, static) with these options:", 78))
        for option in options:
            self.out(f"    {option}")
        self.out()

    def component_section(self, entry, number):
        package = entry.get("From")
        copyright_file = self.copyright_of(package)
        stanzas, unlisted = self.selected_stanzas(entry, copyright_file)
        whole = "whole-file" in entry.all("Select")
        title = entry.get("Component") + (f" {entry.get('Version')}" if entry.get("Version") else "")
        self.heading(f"{number}. {title}", "-")
        if entry.get("Library") and entry is not self.qt:
            self.out(f"Linked from: lib{entry.get('Library')}.a")
        kind = "source package" if package == "qt6-base" else "package"
        self.out(f"Source: Debian {kind} {package}, version {self.version_of(package)}")
        comment = " ".join(entry.get("Comment", "").split())
        if unlisted:
            comment = (f"Debian's copyright file of {package} does not give this part its own copyright and "
                       f"licence; they are taken from the Qt source: {comment}")
        if comment:
            self.out(textwrap.fill("Note: " + comment, 78))
        self.out()
        if whole:
            self.out(f"Debian's copyright file of {package}, as installed on the machine that built the programs:")
            self.out()
            self.out(copyright_file.raw.rstrip("\n"))
            self.out()
            for name in entry.get("License-Texts", "").split():
                self.add_common_licence(name)
            return
        if unlisted:
            self.out(f"Copyright: {entry.get('Copyright')}")
            self.out(f"License: {entry.get('License')}")
            self.out()
            if entry.get("License-Text"):
                self.out(field_text(entry.get("License-Text")))
                self.out()
            else:
                for name in licence_names(entry.get("License")):
                    self.add_licence_text(name, copyright_file)
            return
        self.check_licences(entry, stanzas)
        self.out(f"From Debian's copyright file of {package}:")
        self.out()
        for _, paragraph in stanzas:
            self.out(paragraph.text())
            self.out()
            licence = paragraph.get("License")
            if "\n" not in licence:
                for name in licence_names(licence):
                    self.add_licence_text(name, copyright_file)

    def write(self):
        entries = paragraphs(open(self.args.list, encoding="utf-8").read())
        self.project = entries.pop(0)
        if self.project.first() != "Project":
            raise NoticeError(f"{self.args.list}: the first paragraph is not the Project paragraph")
        self.check_configure_summary(entries)
        qt = [e for e in entries if e.get("Component") == "Qt"]
        if len(qt) != 1:
            raise NoticeError(f"{self.args.list}: there must be exactly one entry \"Component: Qt\"")
        self.qt = qt[0]
        shipped, left_out = [], []
        for entry in entries:
            if entry.get("Linked", "yes") == "no":
                left_out.append(entry)
            elif entry.get("Library") and entry.get("Library") not in self.linked:
                left_out.append(entry)
            else:
                shipped.append(entry)

        self.heading(f"Third-party notices: P05a tools {self.args.program_version} for Windows")
        self.out(textwrap.fill(
            "Pesoforja.exe, Pesolente.exe and p05a.exe are single files: Qt, the code that Qt bundles and the "
            "compiler's runtime are linked into them. Their own code is under the MIT licence (LICENSE.txt). This file "
            "lists the rest: each part, where its source comes from, its copyright and licence as Debian's "
            "copyright files give them, and at the end the full licence texts. The parts Qt bundles are those "
            "compiled into the Qt libraries the programs are linked with; the linker may leave unused ones out.",
            78))
        self.out()
        self.out("Contents:")
        for number, entry in enumerate(shipped, 1):
            self.out(f"  {number:2}. {entry.get('Component')}" + (f" {entry.get('Version')}" if entry.get("Version") else ""))
        self.out("      Licence texts")
        self.out()
        self.qt_section()
        for number, entry in enumerate(shipped, 1):
            self.component_section(entry, number)
        self.heading("Licence texts")
        for title, text in self.text_blocks:
            self.heading(title, "-")
            self.out(text)
            self.out()
        with open(self.args.output, "w", encoding="utf-8", newline="\r\n") as f:
            f.write("\n".join(self.lines).rstrip("\n") + "\n")
        for entry in left_out:
            reason = entry.get("Comment") if entry.get("Linked") == "no" else f"lib{entry.get('Library')}.a is not linked"
            print(f"not in the notices: {entry.get('Component')} ({' '.join(reason.split())})")
        print(f"{self.args.output}: {len(shipped)} parts, {len(self.text_blocks)} licence texts")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--list", required=True)
    parser.add_argument("--qt-copyright", required=True)
    parser.add_argument("--qt-configure-log", required=True)
    parser.add_argument("--qt-configuration", required=True)
    parser.add_argument("--linked", required=True, nargs="+", help="the static libraries the programs' link maps show objects taken from")
    parser.add_argument("--program-version", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--copyright", action="append", default=[], metavar="PACKAGE=FILE")
    parser.add_argument("--version", action="append", default=[], metavar="PACKAGE=VERSION")
    parser.add_argument("--common-licenses", default=COMMON_LICENSES)
    args = parser.parse_args()
    try:
        Notices(args).write()
    except NoticeError as e:
        print(f"make_notices: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
