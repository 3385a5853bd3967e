"""Forks and interpreter exits while the module's threads are at work.

Background workers and calls that run without the interpreter lock may hold
the module's locks at any moment. A process forked then must find every
index, cache and function usable, with the same answers; an interpreter that
exits then must exit cleanly. Every child runs under a deadline, so that a
deadlock fails the test instead of hanging it.
"""
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import unittest

import nolra_rs
from nolra_rs import AstFileParserCache, AstProjectIndex

FILE_COUNT = 3000
CHILD_DEADLINE = 10  # seconds; the children's work takes well under one

TEMPLATE = '''\
from nolra import online
from nolra.features import features, feature


@features(name="Team{i}::Area{i}", owner="team-{i}")
class Feature{i}:
    id: int
    # :owner: owner-{i}
    # :tags: a, b
    value: float = feature(max_staleness="{i}s")


@online(tags={{"n": {i}}})
def resolve{i}(fid: Feature{i}.id) -> Feature{i}.value:
    if fid:
        return {i}
    return 0


def helper{i}(x, *rest, flag=False):
    return x
'''

RECORD_CLASSES = (nolra_rs.FeatureClassAST, nolra_rs.FeatureFieldAST, nolra_rs.FunctionArgAST,
                  nolra_rs.ResolverAST)


def plain(value):
    """A record as nested plain values, comparable with another process's."""
    if isinstance(value, RECORD_CLASSES):
        return {name: plain(getattr(value, name)) for name in dir(type(value)) if not name.startswith("_")}
    if isinstance(value, dict):
        return {key: plain(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(item) for item in value]
    return value


def function_answers():
    return [
        nolra_rs.to_snake_case("HTTPServerResponseFeatures" * 50),
        nolra_rs.build_namespaced_name("SomeTeam::OtherArea", "name"),
        nolra_rs.parse_duration_ms("1d2h3m4s5ms"),
        nolra_rs.parse_duration_s("2w"),
        nolra_rs.seconds_to_duration_string(93784.005),
    ]


def wait_for_child(pid):
    """The child's exit status; kills it once the deadline has passed."""
    deadline = time.monotonic() + CHILD_DEADLINE + 5
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            return "killed after the deadline"
        time.sleep(0.005)


def forked(check):
    """Runs check() in a forked child; its exit code: 0 when check() held."""
    pid = os.fork()
    if pid == 0:
        code = 3
        try:
            signal.alarm(CHILD_DEADLINE)  # the child ends even when stuck in native code
            code = 0 if check() else 1
        except BaseException:
            traceback.print_exc()
            code = 2
        finally:
            os._exit(code)
    return wait_for_child(pid)


@unittest.skipUnless(hasattr(os, "fork"), "needs fork")
class Project(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        cls.root = os.path.realpath(cls.directory.name)
        cls.files = []
        for i in range(FILE_COUNT):
            path = os.path.join(cls.root, "pkg", f"d{i % 30}", f"m{i}.py")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(TEMPLATE.format(i=i))
            cls.files.append(path)
        cls.random = random.Random()
        cls.seed = cls.random.randrange(2**32)
        cls.random.seed(cls.seed)

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def module_and_path(self, i):
        return f"pkg.d{i % 30}.m{i}", self.files[i]

    def index_answers(self, index):
        """Lookups by module and by file over a spread of the project."""
        answers = []
        for i in list(range(0, FILE_COUNT, FILE_COUNT // 20)) + [FILE_COUNT - 1]:
            module, path = self.module_and_path(i)
            answers += [
                index.feature_class_ast(module, f"Feature{i}"),
                index.feature_class_ast_in_file(path, f"Feature{i}"),
                index.resolver_ast(module, f"resolve{i}"),
                index.resolver_ast_in_file(path, f"resolve{i}"),
                index.function_ast(module, f"helper{i}"),
                index.function_ast_in_file(path, f"helper{i}"),
                index.resolver_ast(module, f"helper{i}"),
            ]
        return plain(answers)


class Fork(Project):
    def test_child_forked_during_background_indexing_answers_as_the_parent(self):
        expected = self.index_answers(AstProjectIndex(self.files, self.root))
        self.assertNotIn(None, expected[:6])
        cache_answer = AstFileParserCache(self.files, self.root).get_parsed_file(self.files[-1])
        functions = function_answers()
        for trial in range(8):
            with self.subTest(trial=trial, seed=self.seed):
                index = AstProjectIndex(self.files, self.root)
                cache = AstFileParserCache(self.files, self.root)
                index.nonblocking_start_index()
                time.sleep(self.random.uniform(0, 0.08))
                status = forked(lambda: self.index_answers(index) == expected
                                and cache.get_parsed_file(self.files[-1]) == cache_answer
                                and function_answers() == functions)
                self.assertEqual(status, 0)
                self.assertEqual(self.index_answers(index), expected)

    def test_child_forked_while_threads_run_without_the_interpreter_lock(self):
        big = os.path.join(self.root, "big.py")
        with open(big, "w", encoding="utf-8") as f:
            f.write("".join(TEMPLATE.format(i=i) for i in range(300)))
        parsed = AstFileParserCache([], self.root).get_parsed_file(big)
        functions = function_answers()
        current = [AstFileParserCache([], self.root)]
        stop = threading.Event()

        def parse():
            while not stop.is_set():
                current[0] = AstFileParserCache([], self.root)
                current[0].get_parsed_file(big)

        def convert():
            while not stop.is_set():
                function_answers()

        threads = [threading.Thread(target=parse), threading.Thread(target=parse), threading.Thread(target=convert)]
        for thread in threads:
            thread.start()
        try:
            for trial in range(10):
                with self.subTest(trial=trial, seed=self.seed):
                    time.sleep(self.random.uniform(0, 0.02))
                    cache = current[0]  # most likely being parsed by a thread right now
                    status = forked(lambda: cache.get_parsed_file(big) == parsed and function_answers() == functions)
                    self.assertEqual(status, 0)
        finally:
            stop.set()
            for thread in threads:
                thread.join()


# Forks while a thread of the module reads a named pipe, which blocks until
# the parent writes it: argv is the reader ("worker", "get_parsed_file" or
# "read_to_string") and the project's root, holding a.py and the pipe p.py.
# Prints whether the fork took under a second, the child's exit status and
# whether the reader found the pipe's class. A fork that waits for the read
# never returns: the caller's time-out ends the process.
FORK_DURING_READ = '''\
import errno, os, signal, sys, threading, time
import nolra_rs
reader, root = sys.argv[1:]
a, pipe = os.path.join(root, "a.py"), os.path.join(root, "p.py")
text = "from nolra.features import features\\n@features\\nclass P:\\n    id: int\\n"
index = nolra_rs.AstProjectIndex([a, pipe], root)  # lookups by module reach the pipe last
cache = nolra_rs.AstFileParserCache([], root)
reads = {"get_parsed_file": lambda: cache.get_parsed_file(pipe)[1],
         "read_to_string": lambda: nolra_rs.StdAstFileSystem([]).read_to_string(pipe)}
found = []
thread = threading.Thread(target=lambda: found.append(reads[reader]() == text))
if reader == "worker":
    index.nonblocking_start_index()
else:
    thread.start()
# Opens once the reader has the pipe open; the reader then waits for the text.
while True:
    try:
        writer = os.open(pipe, os.O_WRONLY | os.O_NONBLOCK)
        break
    except OSError as error:
        if error.errno != errno.ENXIO:
            raise
        time.sleep(0.001)
start = time.monotonic()
pid = os.fork()
if pid == 0:
    signal.alarm(10)
    os._exit(0 if index.feature_class_ast("a", "A") and cache.get_parsed_file(a) else 1)
took = time.monotonic() - start
status = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
os.write(writer, text.encode())
os.close(writer)
if reader == "worker":
    found.append(index.feature_class_ast("p", "P") is not None)
else:
    thread.join()
print(took < 1, status, found)
'''


@unittest.skipUnless(hasattr(os, "mkfifo"), "needs named pipes")
class ForkDuringRead(unittest.TestCase):
    def test_a_fork_does_not_wait_for_a_blocked_read(self):
        # The child finds the other files; the parent, once it writes the
        # pipe, finds what the reader read.
        for reader in ("worker", "get_parsed_file", "read_to_string"):
            with self.subTest(reader=reader), tempfile.TemporaryDirectory() as root:
                with open(os.path.join(root, "a.py"), "w", encoding="utf-8") as f:
                    f.write("from nolra.features import features\n@features\nclass A:\n    id: int\n")
                os.mkfifo(os.path.join(root, "p.py"))
                try:
                    child = subprocess.run([sys.executable, "-c", FORK_DURING_READ, reader, root],
                                           capture_output=True, text=True, timeout=CHILD_DEADLINE)
                except subprocess.TimeoutExpired:
                    self.fail("the fork waited for the read")
                self.assertEqual((child.stdout, child.stderr), ("True 0 [True]\n", ""))


EXIT_PROLOGUE = '''\
import glob, sys, threading, nolra_rs
root = sys.argv[1]
files = sorted(glob.glob(root + "/pkg/**/*.py", recursive=True))
index = nolra_rs.AstProjectIndex(files, root)
index.nonblocking_start_index()
'''

# Each ends the interpreter while the workers are extracting; the expected
# exit status follows.
EXIT_WAYS = {
    "falling off the end": ("", 0),
    "sys.exit": ("sys.exit(3)\n", 3),
    "exit while daemon threads are inside calls": (
        "cache = nolra_rs.AstFileParserCache([], root)\n"
        "def work(i):\n"
        "    while True:\n"
        "        nolra_rs.to_snake_case('SomeLongName' * 100)\n"
        "        nolra_rs.AstFileParserCache([], root).get_parsed_file(files[i])\n"
        "        index.function_ast_in_file(files[-i], 'helper1')\n"
        "for i in range(4):\n"
        "    threading.Thread(target=work, args=(i,), daemon=True).start()\n"
        "import time; time.sleep(0.05)\n",
        0,
    ),
    "the C library's exit on another thread": (
        "import ctypes, time\n"
        "threading.Thread(target=lambda: ctypes.CDLL(None).exit(0)).start()\n"
        "time.sleep(30)\n",
        0,
    ),
}


class Exit(Project):
    def test_interpreter_exits_cleanly_while_workers_run(self):
        # Workers are never joined: the process runs its exit-time clean-up
        # while they still extract files.
        for way, (code, status) in EXIT_WAYS.items():
            for attempt in range(3):
                with self.subTest(way=way, attempt=attempt):
                    child = subprocess.run([sys.executable, "-c", EXIT_PROLOGUE + code, self.root],
                                           capture_output=True, text=True, timeout=CHILD_DEADLINE)
                    self.assertEqual((child.returncode, child.stderr), (status, ""))


if __name__ == "__main__":
    unittest.main()
