"""A temporary project directory for tests that read files."""
import os
import tempfile
import unittest


class TempProject(unittest.TestCase):
    """Gives each test a fresh directory, `self.root`, without symbolic links."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.root = os.path.realpath(self.directory.name)

    def tearDown(self):
        self.directory.cleanup()

    def write(self, name, text):
        """Writes `text` to `name` under the root, creating parents; returns the path."""
        path = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path
