"""The AstFileParserCache class."""
import os
import threading
import unittest

from nolra_rs import AstFileParserCache, StdAstFileSystem
from temp_project import TempProject


class Construction(TempProject):
    def test_file_list(self):
        self.assertEqual(AstFileParserCache(["x.py", "x.py", "n.txt"], "/p").all_files(), ["x.py"])
        fs = StdAstFileSystem(["y.py"])
        self.assertEqual(AstFileParserCache(["x.py"], "/p", filesystem=fs).all_files(), ["y.py"])
        self.assertEqual(AstFileParserCache(["x.py"], "/p", None).all_files(), ["x.py"])

    def test_argument_errors(self):
        fs = StdAstFileSystem([])
        cases = [
            (lambda: AstFileParserCache("x.py", "/p", filesystem=fs), "argument 'files': Can't extract `str` to `Vec`"),
            (lambda: AstFileParserCache([], 5), "argument 'project_root': 'int' object is not an instance of 'str'"),
            (lambda: AstFileParserCache([], "/p", filesystem=object()),
             "argument 'filesystem': 'object' object is not an instance of 'StdAstFileSystem'"),
            (lambda: AstFileParserCache([1], 2), "argument 'files': 'int' object is not an instance of 'str'"),
            (lambda: AstFileParserCache(),
             "AstFileParserCache.__new__() missing 2 required positional arguments: 'files' and 'project_root'"),
            (lambda: AstFileParserCache([]),
             "AstFileParserCache.__new__() missing 1 required positional argument: 'project_root'"),
            (lambda: AstFileParserCache([], "/p", None, 1),
             "AstFileParserCache.__new__() takes from 2 to 3 positional arguments but 4 were given"),
            (lambda: AstFileParserCache([], "/p", root="/q"),
             "AstFileParserCache.__new__() got an unexpected keyword argument 'root'"),
            (lambda: AstFileParserCache([], "/p", files=[]),
             "AstFileParserCache.__new__() got multiple values for argument 'files'"),
        ]
        for call, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(TypeError) as caught:
                    call()
                self.assertEqual(str(caught.exception), message)

    def test_duck_typed_provider_is_refused_without_calling_it(self):
        called = []

        class FakeFileSystem:
            def read_to_string(self, path):
                called.append(path)

            def all_files(self):
                called.append("all_files")
                return []

        with self.assertRaises(TypeError):
            AstFileParserCache([], "/p", filesystem=FakeFileSystem())
        self.assertEqual(called, [])

    def test_provider_outlives_its_python_object(self):
        path = self.write("m.py", "x = 1\n")
        fs = StdAstFileSystem([path])
        cache = AstFileParserCache([], self.root, fs)
        del fs
        self.assertEqual(cache.all_files(), [path])
        self.assertEqual(cache.get_parsed_file(path)[1], "x = 1\n")


class GetParsedFile(TempProject):
    def test_tuple_with_sorted_import_lists(self):
        path = self.write(
            "pkg/m.py",
            "from a import b as c, b\nfrom a import d\nfrom s import zz as Z, zz as a, zz as ab, zz\n"
            "import os\nfrom . import x\nif True:\n    from hidden import h\n",
        )
        cache = AstFileParserCache([path], self.root)
        result = cache.get_parsed_file(path)
        self.assertIsInstance(result, tuple)
        self.assertEqual(result[0], path)
        with open(path, encoding="utf-8") as f:
            self.assertEqual(result[1], f.read())
        self.assertEqual(result[2], {"a": {"b": ["b", "c"], "d": ["d"]}, "s": {"zz": ["Z", "a", "ab", "zz"]}})

    def test_unlisted_and_non_python_paths_are_parsed(self):
        path = self.write("script.txt", "print('hi')  # note\n")
        cache = AstFileParserCache([], self.root)
        self.assertEqual(cache.get_parsed_file(path=path), (path, "print('hi')  # note\n", {}))

    def test_results_are_new_objects(self):
        path = self.write("m.py", "from a import b\n")
        cache = AstFileParserCache([path], self.root)
        first = cache.get_parsed_file(path)
        first[2]["a"]["b"].append("mutated")
        self.assertEqual(cache.get_parsed_file(path)[2], {"a": {"b": ["b"]}})

    def test_read_failures(self):
        cache = AstFileParserCache([], self.root)
        missing = os.path.join(self.root, "missing.py")
        with self.assertRaises(ValueError) as caught:
            cache.get_parsed_file(missing)
        self.assertEqual(caught.exception.args, (f"Failed to read {missing}: No such file or directory (os error 2)",))
        with self.assertRaises(ValueError) as caught:
            cache.get_parsed_file("")
        self.assertTrue(str(caught.exception).startswith("Failed to read : "), caught.exception)
        bad = os.path.join(self.root, "bad.py")
        with open(bad, "wb") as f:
            f.write(b"x = '\xff'\n")
        with self.assertRaises(ValueError) as caught:
            cache.get_parsed_file(bad)
        self.assertEqual(str(caught.exception), f"Failed to read {bad}: stream did not contain valid UTF-8")

    def test_failures_are_remembered_until_a_new_cache(self):
        path = self.write("broken.py", "def f(:\n")
        cache = AstFileParserCache([path], self.root)
        with self.assertRaises(ValueError) as first:
            cache.get_parsed_file(path)
        message = str(first.exception)
        self.assertTrue(message.startswith(f"Failed to parse {path}: "), message)
        self.assertRegex(message, r" at byte range \d+\.\.\d+$")
        self.write("broken.py", "def f():\n    pass\n")
        with self.assertRaises(ValueError) as again:
            cache.get_parsed_file(path)
        self.assertEqual(str(again.exception), message)
        self.assertEqual(AstFileParserCache([path], self.root).get_parsed_file(path)[1], "def f():\n    pass\n")

    def test_path_spellings_are_separate_requests(self):
        path = self.write("a.py", "x = 1\n")
        cache = AstFileParserCache([path], self.root)
        previous = os.getcwd()
        os.chdir(self.root)
        try:
            results = [cache.get_parsed_file(p) for p in ("a.py", "./a.py", path)]
        finally:
            os.chdir(previous)
        self.assertEqual([r[0] for r in results], ["a.py", "./a.py", path])
        self.assertEqual({r[1] for r in results}, {"x = 1\n"})

    def test_argument_errors(self):
        cache = AstFileParserCache([], "/p")
        with self.assertRaises(TypeError) as caught:
            cache.get_parsed_file(None)
        self.assertEqual(str(caught.exception), "argument 'path': 'None' is not an instance of 'str'")
        with self.assertRaises(TypeError) as caught:
            cache.get_parsed_file("a", "b")
        self.assertEqual(str(caught.exception),
                         "AstFileParserCache.get_parsed_file() takes 1 positional arguments but 2 were given")
        with self.assertRaises(TypeError):
            cache.all_files(1)
        with self.assertRaises(TypeError):
            AstFileParserCache.get_parsed_file(StdAstFileSystem([]), "a.py")
        with self.assertRaises(UnicodeEncodeError):
            cache.get_parsed_file("\udcff.py")

    def test_method_signatures(self):
        self.assertEqual(AstFileParserCache.get_parsed_file.__text_signature__, "($self, path)")
        self.assertEqual(AstFileParserCache.all_files.__text_signature__, "($self)")

    def test_threads_share_one_outcome(self):
        path = self.write("big.py", "".join(f"from m{i} import n{i}\nx{i} = {i}\n" for i in range(3000)))
        cache = AstFileParserCache([path], self.root)
        results = [None] * 8
        barrier = threading.Barrier(len(results))

        def work(i):
            barrier.wait()
            results[i] = cache.get_parsed_file(path)

        threads = [threading.Thread(target=work, args=(i,)) for i in range(len(results))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertTrue(all(r == results[0] for r in results))
        self.assertEqual(len(results[0][2]), 3000)


if __name__ == "__main__":
    unittest.main()
