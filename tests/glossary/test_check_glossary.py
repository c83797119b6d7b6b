#!/usr/bin/python3
"""The glossary check finds the faults it is there for, and only those."""
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_glossary  # noqa: E402

GLOSSARY = ("# a comment\n"
            "term\ten\tde\tru\n"
            "D-pad\tD-pad\tSteuerkreuz\tкрестовина|крестовин\n"
            "boot loader\tboot loader|boot-loader\tBootloader\tзагрузчик\n"
            "firmware\tfirmware\tFirmware\tпрошивка|прошивк\n"
            "reset key\treset key\tReset-Taste\tкнопка сброса|сброс\n")
TERMS, LANGUAGES, GLOSSARY_FAULTS = check_glossary.read_glossary(GLOSSARY)


def entry(msgid, msgstr, comments="", plural=None):
    text = comments + f'msgid "{msgid}"\n'
    if plural is None:
        return text + f'msgstr "{msgstr}"\n'
    text += f'msgid_plural "{plural}"\n'
    return text + "".join(f'msgstr[{n}] "{s}"\n' for n, s in enumerate(msgstr))


# (what, language, po entry, faulted terms: one per expected fault line)
CASES = [
    ("the rendering is there", "de", entry("Hold D-pad Right", "Steuerkreuz rechts halten"), []),
    ("the rendering is missing", "de", entry("Hold D-pad Right", "Pfeil rechts halten"),
     ["D-pad"]),
    ("a declined form counts", "ru", entry("Hold D-pad Right", "Вправо на крестовине"), []),
    ("case does not matter", "de", entry("Press Reset Key.", "Die RESET-TASTE drücken."), []),
    ("a plural English word counts", "de",
     entry("two firmwares", "zwei Programme"), ["firmware"]),
    ("the hyphenated spelling counts", "de",
     entry("the boot-loader connection", "die Verbindung"), ["boot loader"]),
    ("a word inside a name is no term", "de",
     entry("QUELLPAD_FIRMWARE_DIR is empty", "QUELLPAD_FIRMWARE_DIR ist leer"), []),
    ("two terms, both missing", "de",
     entry("the boot loader has no firmware", "der Lader hat nichts"),
     ["boot loader", "firmware"]),
    ("an exemption lets one term off", "de",
     entry("the boot loader has no firmware", "der Lader hat keine Firmware",
           "# glossary-exempt: boot loader\n"), []),
    ("an exemption lets only its term off", "de",
     entry("the boot loader has no firmware", "der Lader hat nichts",
           "# glossary-exempt: boot loader\n"), ["firmware"]),
    ("every plural form is checked", "ru",
     entry("%d firmware", ["%d прошивка", "%d прошивки", "%d файлов"], plural="%d firmwares"),
     ["firmware"]),
    ("an untranslated entry is not this check's", "de", entry("the firmware", ""), []),
    ("a fuzzy entry is a fault", "de",
     entry("the firmware", "die Firmware", "#, fuzzy\n"), ["fuzzy"]),
    ("a fuzzy flag among others", "de",
     entry("the firmware", "die Firmware", "#, c-format, fuzzy\n"), ["fuzzy"]),
    ("an obsolete entry is left out", "de",
     '#~ msgid "the firmware"\n#~ msgstr "nichts"\n', []),
]


class CheckCatalogue(unittest.TestCase):
    def test_glossary_reads(self):
        self.assertEqual(GLOSSARY_FAULTS, [])
        self.assertEqual(LANGUAGES, ["de", "ru"])
        self.assertEqual(TERMS[0], ("D-pad", ["D-pad"],
                                    {"de": ["Steuerkreuz"], "ru": ["крестовина", "крестовин"]}))

    def test_cases(self):
        header = 'msgid ""\nmsgstr "Language: x\\n"\n\n'
        for what, language, text, faulted in CASES:
            with self.subTest(what):
                entries = check_glossary.read_po(header + text)
                lines = (header + text).splitlines()
                msgid_line = 1 + next(n for n, line in enumerate(lines)
                                      if line.startswith(("msgid", "#~ msgid")) and n > 0)
                faults = check_glossary.check_catalogue(entries, language, TERMS, "x.po")
                self.assertEqual(len(faults), len(faulted), faults)
                for fault, term in zip(faults, faulted):
                    self.assertIn(term, fault)
                    self.assertTrue(fault.startswith(f"x.po:{msgid_line}: "), fault)

    def test_continued_strings_are_joined(self):
        text = ('msgid ""\n"Keep holding D-"\n"pad Right and press the reset "\n"key."\n'
                'msgstr ""\n"Steuerkreuz rechts halten und die Reset-"\n"Taste drücken."\n')
        [parsed] = check_glossary.read_po(text)
        self.assertEqual(parsed["msgid"], "Keep holding D-pad Right and press the reset key.")
        self.assertEqual(check_glossary.check_catalogue([parsed], "de", TERMS, "x.po"), [])

    def test_escapes_are_read(self):
        [parsed] = check_glossary.read_po('msgid "a \\"b\\"\\n\\\\"\nmsgstr "x"\n')
        self.assertEqual(parsed["msgid"], 'a "b"\n\\')

    def test_a_broken_file_is_named(self):
        with self.assertRaisesRegex(ValueError, "x.po:2"):
            check_glossary.read_po('msgid "a"\nmsgsrt "b"\n', "x.po")


class CheckGlossary(unittest.TestCase):
    def test_an_empty_cell_is_a_fault(self):
        _, _, faults = check_glossary.read_glossary("term\ten\tde\nL3\tL3\t \n")
        self.assertEqual(len(faults), 1)
        self.assertIn("'L3'", faults[0])

    def test_a_missing_header_is_a_fault(self):
        _, _, faults = check_glossary.read_glossary("D-pad\tD-pad\tSteuerkreuz\n")
        self.assertEqual(len(faults), 1)


class CheckFolder(unittest.TestCase):
    def run_on(self, files):
        with tempfile.TemporaryDirectory() as folder:
            for name, text in files.items():
                Path(folder, name).write_text(text, encoding="utf-8")
            sys.argv = ["check_glossary.py", folder]
            return check_glossary.main()

    def test_outcomes(self):
        good = 'msgid "the firmware"\nmsgstr "die Firmware"\n'
        bad = 'msgid "the firmware"\nmsgstr "das Programm"\n'
        cases = [
            ("all good", {"glossary.tsv": GLOSSARY, "de.po": good}, 0),
            ("a fault", {"glossary.tsv": GLOSSARY, "de.po": bad}, 1),
            ("a language the glossary lacks", {"glossary.tsv": GLOSSARY, "fr.po": good}, 1),
            ("no glossary", {"de.po": good}, 2),
            ("no catalogue", {"glossary.tsv": GLOSSARY}, 2),
        ]
        for what, files, code in cases:
            with self.subTest(what):
                self.assertEqual(self.run_on(files), code)


if __name__ == "__main__":
    unittest.main()
