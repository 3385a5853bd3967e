"""The StdAstFileSystem class."""
import errno
import os
import tempfile
import threading
import unittest

from nolra_rs import StdAstFileSystem


class Construction(unittest.TestCase):
    def test_keeps_python_files_sorted_without_duplicates(self):
        fs = StdAstFileSystem(["b.py", "a.py", "a.py", "c.txt", "d.PY", ".py", "e.pyi", "dir/z.py", "\xe9.py"])
        self.assertEqual(fs.all_files(), ["a.py", "b.py", "dir/z.py", "\xe9.py"])
        self.assertEqual(StdAstFileSystem([]).all_files(), [])
        self.assertEqual(StdAstFileSystem(files=("x.py",)).all_files(), ["x.py"])

    def test_all_files_returns_a_new_list_each_time(self):
        fs = StdAstFileSystem(["a.py"])
        first = fs.all_files()
        first.append("b.py")
        self.assertEqual(fs.all_files(), ["a.py"])

    def test_argument_errors(self):
        cases = [
            (lambda: StdAstFileSystem("a.py"), "argument 'files': Can't extract `str` to `Vec`"),
            (lambda: StdAstFileSystem({"a.py"}), "argument 'files': 'set' object is not an instance of 'Sequence'"),
            (lambda: StdAstFileSystem({"a.py": 1}), "argument 'files': 'dict' object is not an instance of 'Sequence'"),
            (lambda: StdAstFileSystem(x for x in ["a.py"]),
             "argument 'files': 'generator' object is not an instance of 'Sequence'"),
            (lambda: StdAstFileSystem([1]), "argument 'files': 'int' object is not an instance of 'str'"),
            (lambda: StdAstFileSystem(None), "argument 'files': 'None' is not an instance of 'Sequence'"),
            (lambda: StdAstFileSystem(), "StdAstFileSystem.__new__() missing 1 required positional argument: 'files'"),
            (lambda: StdAstFileSystem([], []),
             "StdAstFileSystem.__new__() takes 1 positional arguments but 2 were given"),
            (lambda: StdAstFileSystem(paths=[]), "StdAstFileSystem.__new__() got an unexpected keyword argument 'paths'"),
        ]
        for call, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(TypeError) as caught:
                    call()
                self.assertEqual(str(caught.exception), message)

    def test_registered_sequence_is_not_enough(self):
        import collections.abc

        class Registered:
            def __iter__(self):
                return iter(["a.py"])

        collections.abc.Sequence.register(Registered)
        with self.assertRaises(TypeError):
            StdAstFileSystem(Registered())

    def test_iteration_errors_pass_unchanged(self):
        class Exploding:
            def __len__(self):
                raise RuntimeError("len is only a hint")

            def __getitem__(self, index):
                if index == 0:
                    return "a.py"
                raise KeyError("boom")

        with self.assertRaises(KeyError):
            StdAstFileSystem(Exploding())

    def test_length_failure_is_ignored(self):
        class NoLength:
            def __len__(self):
                raise RuntimeError("no length")

            def __getitem__(self, index):
                if index < 2:
                    return ["b.py", "a.py"][index]
                raise IndexError

        self.assertEqual(StdAstFileSystem(NoLength()).all_files(), ["a.py", "b.py"])

    def test_lone_surrogate_is_unicode_encode_error(self):
        with self.assertRaises(UnicodeEncodeError):
            StdAstFileSystem(["\ud800.py"])


class ReadToString(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.root = self.directory.name

    def tearDown(self):
        self.directory.cleanup()

    def write(self, name, data):
        path = os.path.join(self.root, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_reads_any_file_exactly(self):
        path = self.write("notes.txt", b"\xef\xbb\xbfline\r\n\xc3\xa9\n")
        fs = StdAstFileSystem([])
        self.assertEqual(fs.read_to_string(path), "\ufeffline\r\n\xe9\n")
        self.assertEqual(fs.read_to_string(path=path), "\ufeffline\r\n\xe9\n")
        self.assertEqual(fs.read_to_string(self.write("empty.py", b"")), "")

    def test_relative_path_is_read_from_the_working_directory(self):
        self.write("rel.py", b"x = 1\n")
        previous = os.getcwd()
        os.chdir(self.root)
        try:
            self.assertEqual(StdAstFileSystem([]).read_to_string("rel.py"), "x = 1\n")
        finally:
            os.chdir(previous)

    def assert_io_error(self, path, text):
        with self.assertRaises(OSError) as caught:
            StdAstFileSystem([]).read_to_string(path)
        self.assertIs(type(caught.exception), OSError)
        self.assertEqual(caught.exception.args, (text,))
        self.assertIsNone(caught.exception.errno)
        self.assertIsNone(caught.exception.strerror)

    def test_io_errors(self):
        missing = os.path.join(self.root, "missing.py")
        self.assert_io_error(missing, os.strerror(errno.ENOENT) + " (os error 2)")
        self.assert_io_error(self.root, os.strerror(errno.EISDIR) + " (os error 21)")
        self.assert_io_error(self.write("bad.py", b"x = '\xff'\n"), "stream did not contain valid UTF-8")
        self.assert_io_error("a\0b.py", "file name contained an unexpected NUL byte")
        self.assert_io_error("", os.strerror(errno.ENOENT) + " (os error 2)")

    def test_argument_errors(self):
        fs = StdAstFileSystem([])
        with self.assertRaises(TypeError) as caught:
            fs.read_to_string(1)
        self.assertEqual(str(caught.exception), "argument 'path': 'int' object is not an instance of 'str'")
        with self.assertRaises(TypeError) as caught:
            fs.read_to_string()
        self.assertEqual(str(caught.exception),
                         "StdAstFileSystem.read_to_string() missing 1 required positional argument: 'path'")
        with self.assertRaises(TypeError):
            fs.all_files(1)
        with self.assertRaises(TypeError):
            StdAstFileSystem.all_files(object())
        with self.assertRaises(TypeError):
            StdAstFileSystem.read_to_string(object(), "x")

    def test_method_docstrings(self):
        self.assertEqual(StdAstFileSystem.read_to_string.__text_signature__, "($self, path)")
        self.assertEqual(StdAstFileSystem.all_files.__text_signature__, "($self)")

    def test_parallel_reads(self):
        path = self.write("shared.py", b"y = 2\n" * 1000)
        fs = StdAstFileSystem([path])
        results = []

        def work():
            for _ in range(50):
                results.append(fs.read_to_string(path))

        threads = [threading.Thread(target=work) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(len(results), 400)
        self.assertEqual(set(results), {"y = 2\n" * 1000})


if __name__ == "__main__":
    unittest.main()
