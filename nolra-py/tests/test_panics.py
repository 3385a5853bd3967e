"""Native failures become pyo3_runtime.PanicException, reported on stderr.

Runs the test build of the module, which has a few extra functions that
break invariants on purpose, in a child interpreter so that its standard
error can be read.
"""
import os
import subprocess
import sys
import textwrap
import unittest

TESTING_MODULE_DIR = os.environ.get("NOLRA_TESTING_MODULE_DIR")


def run_child(code):
    env = dict(os.environ, PYTHONPATH=TESTING_MODULE_DIR)
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        env=env,
        capture_output=True,
        text=True,
        timeout=60,
    )


@unittest.skipUnless(TESTING_MODULE_DIR, "the test build of the module is not available")
class PanicException(unittest.TestCase):
    def test_invariant_failure_becomes_panic_exception(self):
        child = run_child(
            """
            import nolra_rs
            try:
                try:
                    nolra_rs._break_invariant("field name location should exist")
                except Exception:
                    print("caught by except Exception")
            except BaseException as e:
                t = type(e)
                print(t.__module__, t.__name__, t.__bases__ == (BaseException,))
                print(repr(str(e)), e.args)
                print("SystemExit" in t.__doc__)
                try:
                    nolra_rs._break_invariant("again")
                except BaseException as second:
                    print(type(second) is t)
            import pyo3_runtime
            """
        )
        lines = child.stdout.splitlines()
        self.assertEqual(lines[0], "pyo3_runtime PanicException True", child.stderr)
        self.assertEqual(lines[1], "'field name location should exist' ('field name location should exist',)")
        self.assertEqual(lines[2:4], ["True", "True"])
        # No module of that name is importable.
        self.assertIn("ModuleNotFoundError", child.stderr)
        # The report names the thread, the source position and the text.
        self.assertIn("thread 'main'", child.stderr)
        self.assertIn("src/testing_hooks.cc:", child.stderr)
        self.assertIn("field name location should exist", child.stderr)
        self.assertIn("backtrace", child.stderr)

    def test_failure_without_text_and_exhausted_memory(self):
        child = run_child(
            """
            import nolra_rs, threading
            for name in ("_throw_without_message", "_throw_bad_alloc"):
                try:
                    getattr(nolra_rs, name)()
                except BaseException as e:
                    print(type(e).__name__, bool(str(e)))
            result = []
            def worker():
                try:
                    nolra_rs._break_invariant("in a thread")
                except BaseException as e:
                    result.append(type(e).__name__)
            t = threading.Thread(target=worker)
            t.start(); t.join()
            print(result)
            """
        )
        self.assertEqual(
            child.stdout.splitlines(),
            ["PanicException True", "MemoryError False", "['PanicException']"],
            child.stderr,
        )
        self.assertEqual(child.returncode, 0)

    def test_panic_raised_by_python_during_conversion_is_raised_again(self):
        child = run_child(
            """
            import nolra_rs
            try:
                nolra_rs._break_invariant("first")
            except BaseException as e:
                Panic = type(e)

            class Seconds:
                def __float__(self):
                    raise Panic("from python code")

            try:
                nolra_rs.seconds_to_duration_string(Seconds())
            except BaseException as e:
                print(type(e) is Panic, str(e))
            """
        )
        self.assertEqual(child.stdout.splitlines(), ["True from python code"], child.stderr)
        # Reported with its Python traceback before being raised again.
        self.assertIn("in __float__", child.stderr)

    def test_release_module_has_no_testing_functions(self):
        import nolra_rs

        self.assertFalse([name for name in dir(nolra_rs) if name.startswith("_") and not name.startswith("__")])


if __name__ == "__main__":
    unittest.main()
