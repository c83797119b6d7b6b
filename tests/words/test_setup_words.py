#!/usr/bin/python3
"""The setup program's texts: every language of the catalogue gets each of them, and a
translation that would change what makensis reads after a $ stops the tool."""
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "words"))
import setup_words  # noqa: E402

SCRIPT = ('LangString Removing ${LANG_ENGLISH} "Removing the installed version from $0"\n'
          'LangString Running ${LANG_ENGLISH} "It is running.$\\r$\\nClose it."\n')


def po_quoted(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


def po_entry(msgid, msgstr):
    return f'msgid "{msgid}"\nmsgstr "{msgstr}"\n\n'


class SetupWordsTest(unittest.TestCase):
    def make(self, translations):
        """translations: {code: [(msgid, msgstr)]}; returns the include's text."""
        with tempfile.TemporaryDirectory() as work:
            work = Path(work)
            (work / "setup.nsi").write_text(SCRIPT, encoding="utf-8")
            (work / "LINGUAS").write_text("# codes\n" + "\n".join(translations) + "\n")
            for code, entries in translations.items():
                text = 'msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n\n'
                text += "".join(po_entry(po_quoted(i), po_quoted(s)) for i, s in entries)
                (work / f"{code}.po").write_text(text, encoding="utf-8")
            texts = setup_words.english_texts(work / "setup.nsi")
            return setup_words.include_text(texts, str(work))

    def test_each_language_gets_each_text(self):
        made = self.make({
            "ko": [("Removing the installed version from $0", "$0에서 설치된 버전을 제거하는 중"),
                   ("It is running.$\\r$\\nClose it.", "실행 중입니다.$\\r$\\n닫으세요.")],
            "de": [("Removing the installed version from $0", "„$0“ wird entfernt")]})
        self.assertIn('LangString Removing ${LANG_KOREAN} "$0에서 설치된 버전을 제거하는 중"', made)
        self.assertIn('LangString Running ${LANG_KOREAN} "실행 중입니다.$\\r$\\n닫으세요."', made)
        self.assertIn('LangString Removing ${LANG_GERMAN} "„$0“ wird entfernt"', made)
        # A text the language lacks is its English, said so for that language.
        self.assertIn('LangString Running ${LANG_GERMAN} "It is running.$\\r$\\nClose it."', made)

    def test_a_quote_is_escaped_for_makensis(self):
        made = self.make({"fr": [("Removing the installed version from $0",
                                  'Suppression de "$0"')]})
        self.assertIn('${LANG_FRENCH} "Suppression de $\\"$0$\\""', made)

    def test_a_translation_that_changes_the_variables_is_refused(self):
        for wrong in ["Version wird entfernt",           # drops $0
                      "Version wird aus $1 entfernt",    # another register
                      "$0 entfernt, $INSTDIR bleibt"]:   # a variable of its own
            with self.subTest(wrong=wrong):
                with self.assertRaisesRegex(setup_words.SetupWordsError, r"de\.po.*\$0"):
                    self.make({"de": [("Removing the installed version from $0", wrong)]})

    def test_a_language_nsis_does_not_name_is_refused(self):
        with self.assertRaisesRegex(setup_words.SetupWordsError, "xx"):
            self.make({"xx": []})


if __name__ == "__main__":
    unittest.main()
