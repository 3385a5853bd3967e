"""Sizes that callers and files claim are hints: the real items decide."""
import os
import subprocess
import sys
import textwrap
import unittest

from nolra_rs import AstFileParserCache, AstProjectIndex, StdAstFileSystem
from temp_project import TempProject


def claiming(length, items):
    """A list whose __len__ claims `length` (or raises it, when an exception)."""

    class Claiming(list):
        def __len__(self):
            if isinstance(length, BaseException):
                raise length
            return length

    return Claiming(items)


class SequenceLength(TempProject):
    def test_a_sequence_length_is_only_a_capacity_hint(self):
        paths = [self.write(f"pkg/m{i}.py", "def f():\n    pass\n") for i in range(3)]
        claims = [2**62, 10**9, 2**63, 0, -1, ValueError("no length")]
        constructors = {
            "StdAstFileSystem": lambda files: StdAstFileSystem(files).all_files(),
            "AstFileParserCache": lambda files: AstFileParserCache(files, self.root).all_files(),
            "AstProjectIndex": lambda files: [
                path for path in paths if AstProjectIndex(files, self.root).function_ast(
                    "pkg." + os.path.basename(path)[:-3], "f") is not None],
        }
        for claim in claims:
            for name, listed in constructors.items():
                for items in (paths[:1], paths):
                    with self.subTest(claim=claim, constructor=name, items=len(items)):
                        self.assertEqual(listed(claiming(claim, items)), items)

    def test_a_list_longer_than_the_reserved_capacity_keeps_every_item(self):
        many = sorted(f"m{i}.py" for i in range(2**15 + 1))  # one past what a hint reserves
        self.assertEqual(StdAstFileSystem(claiming(2**15 + 1, many)).all_files(), many)
        self.assertEqual(StdAstFileSystem(claiming(1, many)).all_files(), many)


@unittest.skipUnless(sys.platform.startswith("linux"), "needs /dev/zero and an enforced RLIMIT_AS")
class FileSize(TempProject):
    def test_a_text_beyond_memory_fails_each_call(self):
        # An endless file, read under a small address-space limit: the file
        # system's read fails with "out of memory"; the caches keep nothing
        # of a read that ran out of memory, so each of their calls raises
        # MemoryError, and nothing is reported or poisoned.
        code = textwrap.dedent('''\
            import os, resource, sys
            resource.setrlimit(resource.RLIMIT_AS, (512 << 20, 512 << 20))
            import nolra_rs
            endless, good = "/dev/zero", sys.argv[1]
            try:
                nolra_rs.StdAstFileSystem([]).read_to_string(endless)
            except OSError as error:
                print("read_to_string", error.args)
            cache = nolra_rs.AstFileParserCache([], "/")
            for _ in range(2):
                try:
                    cache.get_parsed_file(endless)
                except MemoryError:
                    print("get_parsed_file MemoryError")
            print("get_parsed_file", cache.get_parsed_file(good)[0] == good)
            index = nolra_rs.AstProjectIndex([endless, good], os.path.dirname(good))
            index.nonblocking_start_index()
            try:
                index.function_ast_in_file(endless, "f")
            except MemoryError:
                print("index MemoryError")
            print("index", index.function_ast_in_file(good, "f").resolver_name)
        ''')
        good = self.write("good.py", "def f():\n    pass\n")
        child = subprocess.run([sys.executable, "-c", code, good], capture_output=True, text=True, timeout=60)
        self.assertEqual(child.stderr, "")
        self.assertEqual(child.stdout.splitlines(), [
            "read_to_string ('out of memory',)",
            "get_parsed_file MemoryError",
            "get_parsed_file MemoryError",
            "get_parsed_file True",
            "index MemoryError",
            "index f",
        ])

    def test_a_worker_out_of_memory_leaves_the_file_to_the_lookup(self):
        # The worker runs out under a limit just above what the process
        # uses, in the read (the margin cannot hold the text) or in the
        # parse; once it has given up, the limit goes and the lookup finds
        # the class. Nothing is reported.
        code = textwrap.dedent('''\
            import os, resource, sys, time
            import nolra_rs
            path, margin = sys.argv[1], int(sys.argv[2])
            index = nolra_rs.AstProjectIndex([path], os.path.dirname(path))
            def threads():
                return len(os.listdir("/proc/self/task"))
            def used():
                with open("/proc/self/status") as status:
                    return next(int(line.split()[1]) << 10 for line in status if line.startswith("VmSize:"))
            alone = threads()
            soft, hard = resource.getrlimit(resource.RLIMIT_AS)
            resource.setrlimit(resource.RLIMIT_AS, (used() + margin, hard))
            index.nonblocking_start_index()
            while threads() > alone:
                time.sleep(0.001)
            resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
            print(index.feature_class_ast_in_file(path, "Last").class_name)
        ''')
        body = "".join(f"def f{i}(a, b):\n    return a + b * {i}\n" for i in range(250_000))
        path = self.write("big.py", "from nolra.features import features\n" + body
                          + "@features\nclass Last:\n    id: int\n")
        size = os.path.getsize(path)
        for stage, margin in (("read", size // 2), ("parse", 3 * size)):
            with self.subTest(stage=stage):
                child = subprocess.run([sys.executable, "-c", code, path, str(margin)],
                                       capture_output=True, text=True, timeout=60)
                self.assertEqual((child.stdout, child.stderr), ("Last\n", ""))


if __name__ == "__main__":
    unittest.main()
