"""Memory that runs out loses nothing: once it is back, every lookup answers
as a fresh index would, and no lock is left poisoned.

Each test runs children under an address-space limit a few MB above what
they use (RLIMIT_AS), lifted again before they look anything up.
"""
import concurrent.futures
import os
import subprocess
import sys
import textwrap
import unittest

from temp_project import TempProject

# Helpers of the children: the threads the process has, and its address
# space in use.
CHILD_HELPERS = '''\
import os, resource, sys, time
import nolra_rs

def threads():
    try:
        return len(os.listdir("/proc/self/task"))
    except (OSError, MemoryError):  # short of memory itself: not yet
        return 1 << 30

def used():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) << 10 for line in status if line.startswith("VmSize:"))

SOFT, HARD = resource.getrlimit(resource.RLIMIT_AS)

def limit(margin):
    resource.setrlimit(resource.RLIMIT_AS, (used() + margin, HARD))

def lift():
    resource.setrlimit(resource.RLIMIT_AS, (SOFT, HARD))
'''

SMALL_FILES = 40


@unittest.skipUnless(sys.platform.startswith("linux"), "needs /proc and an enforced RLIMIT_AS")
class ExhaustedMemory(TempProject):
    def small_file(self, i):
        return self.write(f"pkg/m{i}.py", textwrap.dedent(f'''\
            from nolra import online
            from nolra.features import features

            @features
            class C{i}:
                id: int

            @online
            def r{i}(x: C{i}.id) -> C{i}.id:
                return x

            def h{i}():
                pass
            '''))

    def test_background_indexing_short_of_memory_loses_no_file(self):
        # Workers extract a 7 MB file first and 40 small ones while memory
        # runs out, at several margins, once per child and many children
        # side by side. Once the limit is lifted, every record of every file
        # is found by file and by module. A child whose worker threads could
        # not all start still loses nothing; one that cannot go on at all
        # (the C library finds no memory for a new thread's own data) is
        # counted apart.
        small = [self.small_file(i) for i in range(SMALL_FILES)]
        big = self.write("pkg/big.py", "".join(
            f"def f{i}(a, b):\n    return a + b * {i}\n" for i in range(170_000)))
        code = CHILD_HELPERS + textwrap.dedent('''\
            root, margin, files = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
            index = nolra_rs.AstProjectIndex(files, root)
            alone = threads()
            limit(margin)
            try:
                index.nonblocking_start_index()
                outcome = "started"
            except BaseException:  # a refused thread, or MemoryError
                outcome = "not started"
            while threads() > alone:
                time.sleep(0.001)
            lift()
            lost = index.function_ast("pkg.big", "f169999") is None
            for i in range(len(files) - 1):
                path, module = os.path.join(root, "pkg", f"m{i}.py"), f"pkg.m{i}"
                found = [index.feature_class_ast_in_file(path, f"C{i}"),
                         index.resolver_ast_in_file(path, f"r{i}"),
                         index.function_ast_in_file(path, f"h{i}"),
                         index.feature_class_ast(module, f"C{i}"),
                         index.resolver_ast(module, f"r{i}"),
                         index.function_ast(module, f"h{i}")]
                lost += any(record is None for record in found)
            print(outcome, lost)
        ''')

        def run(margin_mb):
            return margin_mb, subprocess.run(
                [sys.executable, "-c", code, self.root, str(margin_mb << 20), big, *small],
                capture_output=True, text=True, timeout=120)

        runs = {"started": 0, "not started": 0, "cut short": 0}
        lost = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
            for margin_mb, child in pool.map(run, [16, 20, 22, 24] * 20):
                if child.returncode != 0:
                    # Only the C library may end a child, for a thread's own data.
                    self.assertIn("cannot allocate memory for thread-local data", child.stderr)
                    runs["cut short"] += 1
                    continue
                outcome, count = child.stdout.rsplit(" ", 1)
                runs[outcome] += 1
                lost += int(count)
        self.assertEqual(lost, 0, runs)
        self.assertGreater(runs["started"], 0, runs)

    def test_a_new_path_too_long_to_enter_the_caches_fails_only_its_call(self):
        # A lookup of a 256 MiB path, and a parse of it, run out of memory
        # as the path enters the entry map: each raises MemoryError, and
        # every other path, listed or not, is found as before.
        good = self.small_file(0)
        other = self.small_file(1)
        code = CHILD_HELPERS + textwrap.dedent('''\
            root, good, other = sys.argv[1:4]
            index = nolra_rs.AstProjectIndex([good], root)
            cache = nolra_rs.AstFileParserCache([good], root)
            huge = "/" + "x" * (256 << 20)
            limit(64 << 20)
            for call in (lambda: index.feature_class_ast_in_file(huge, "C0"),
                         lambda: cache.get_parsed_file(huge)):
                try:
                    call()
                except MemoryError:
                    print("MemoryError")
            lift()
            del huge
            print(index.feature_class_ast_in_file(good, "C0").class_name,
                  index.feature_class_ast("pkg.m0", "C0").class_name,
                  index.function_ast_in_file(other, "h1").resolver_name,
                  cache.get_parsed_file(good)[0] == good,
                  cache.get_parsed_file(other)[0] == other)
        ''')
        child = subprocess.run([sys.executable, "-c", code, self.root, good, other],
                               capture_output=True, text=True, timeout=60)
        self.assertEqual((child.stdout.splitlines(), child.stderr),
                         (["MemoryError", "MemoryError", "C0 C0 h1 True True"], ""))


if __name__ == "__main__":
    unittest.main()
