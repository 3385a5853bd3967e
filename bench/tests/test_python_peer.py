"""The peer's rules on the corners most easily got wrong, with the expected
values written out rather than taken from nolra_rs: file URIs for any
path, keyword names as Python sees them, a class's source text without a
byte-order mark, and lone carriage returns as line ends."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from python_peer import PythonPeerIndex  # noqa: E402

IMPORTS = "from nolra.features import features\nfrom nolra import online\n"


class PeerRules(unittest.TestCase):
    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.root = os.path.realpath(directory.name)

    def write(self, name, text):
        path = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(text)
        return path

    def test_every_absolute_path_and_every_resolving_relative_path_has_records(self):
        cases = [("josé/m.py", True), ("文档/m.py", True), ("a%zz.py", True), ("a|b[c].py", True),
                 ("a#1?.py", True)]
        for name, found in cases:
            with self.subTest(name=name):
                path = self.write(name, "def f(): pass\n")
                index = PythonPeerIndex([path], self.root)
                self.assertEqual(index.function_ast_in_file(path, "f") is not None, found)
        cwd = os.getcwd()
        os.chdir(self.root)
        self.addCleanup(os.chdir, cwd)
        self.write("pkg/m.py", "def f(): pass\n")
        index = PythonPeerIndex([], "/elsewhere")
        self.assertIsNotNone(index.function_ast_in_file("pkg/m.py", "f"))
        self.assertIsNone(index.function_ast_in_file("pkg/missing.py", "f"))

    def test_keyword_named_as_python_sees_it_at_the_identifier_as_written(self):
        path = self.write("m.py", IMPORTS + "@online(ﬁeld=1, n\u0303=2, plain=3)\ndef f(): pass\n")
        resolver = PythonPeerIndex([path], self.root).resolver_ast_in_file(path, "f")
        self.assertEqual(resolver.kwarg_names, {"field": (2, 8, 2, 12), "ñ": (2, 16, 2, 18),
                                                "plain": (2, 22, 2, 27)})
        self.assertEqual(resolver.kwargs, {"field": (2, 13, 2, 14), "ñ": (2, 19, 2, 20),
                                           "plain": (2, 28, 2, 29)})

    def test_class_source_and_definition_line(self):
        cases = [
            ("bom, class on the first line", "\ufeff@features\nclass A:\n    x: int\n" + IMPORTS,
             "@features\nclass A:\n    x: int\n", (1, 0, 1, 8)),
            ("lone carriage returns", IMPORTS.replace("\n", "\r") + "@features\rclass A:\r    x: int\r\rx = 1\r",
             "@features\rclass A:\r    x: int\r", (3, 0, 3, 8)),
            ("crlf keeps its CR in the definition line", IMPORTS + "@features\r\nclass A:\r\n    x: int\r\n",
             "@features\r\nclass A:\r\n    x: int\r\n", (3, 0, 3, 9)),
        ]
        for name, text, source, definition in cases:
            with self.subTest(name):
                path = self.write("m.py", text)
                feature_class = PythonPeerIndex([path], self.root).feature_class_ast_in_file(path, "A")
                self.assertEqual(feature_class.source, source)
                self.assertEqual(feature_class.class_definition_location, definition)


if __name__ == "__main__":
    unittest.main()
