"""Which calls let other Python threads run while they read a file.

Each call below reads a named pipe whose writer, a separate process, waits
half a second before it writes. Meanwhile a Python thread keeps ticking: a
call that releases the interpreter lock lets it tick throughout, a call that
keeps the lock stalls it for the whole wait.
"""
import os
import subprocess
import sys
import threading
import time
import unittest

from nolra_rs import AstFileParserCache, AstProjectIndex, StdAstFileSystem
from temp_project import TempProject

WRITER = (
    "import sys, time\n"
    "time.sleep(0.5)\n"
    "with open(sys.argv[1], 'w') as pipe:\n"
    "    pipe.write('def f():\\n    return 1\\n')\n"
)


@unittest.skipUnless(hasattr(os, "mkfifo"), "needs named pipes")
class InterpreterLock(TempProject):
    def longest_stall(self, call):
        """Runs call() on a pipe that is written late; returns its result and
        the longest time the ticking thread was kept from running."""
        pipe = os.path.join(self.root, "pipe.py")
        os.mkfifo(pipe)
        stop = threading.Event()
        stall = [0.0]

        def tick():
            last = time.monotonic()
            while not stop.is_set():
                now = time.monotonic()
                stall[0] = max(stall[0], now - last)
                last = now

        writer = subprocess.Popen([sys.executable, "-c", WRITER, pipe])
        ticker = threading.Thread(target=tick)
        ticker.start()
        try:
            result = call(pipe)
        finally:
            stop.set()
            ticker.join()
            writer.wait(timeout=30)
        return result, stall[0]

    def test_file_reads_release_the_lock(self):
        cases = [
            ("read_to_string", lambda p: StdAstFileSystem([]).read_to_string(p)),
            ("get_parsed_file", lambda p: AstFileParserCache([], self.root).get_parsed_file(p)[1]),
        ]
        for name, call in cases:
            with self.subTest(name):
                text, stall = self.longest_stall(call)
                os.unlink(os.path.join(self.root, "pipe.py"))
                self.assertEqual(text, "def f():\n    return 1\n")
                self.assertLess(stall, 0.25)

    def test_lookups_keep_the_lock(self):
        index = AstProjectIndex([], self.root)
        found, stall = self.longest_stall(lambda p: index.function_ast_in_file(p, "f"))
        self.assertEqual(found.resolver_name, "f")
        self.assertGreater(stall, 0.3)


if __name__ == "__main__":
    unittest.main()
