"""The module object: its contents, order, docstrings and re-import."""
import importlib
import inspect
import json
import os
import shutil
import subprocess
import sys
import unittest

import nolra_rs

CLASSES = [
    "StdAstFileSystem",
    "AstFileParserCache",
    "FeatureFieldAST",
    "FeatureClassAST",
    "FunctionArgAST",
    "ResolverAST",
    "AstProjectIndex",
]

FUNCTIONS = [
    "parse_duration_ms",
    "parse_duration_s",
    "seconds_to_duration_string",
    "to_snake_case",
    "build_namespaced_name",
]

SIGNATURES = {
    "parse_duration_ms": "(s)",
    "parse_duration_s": "(s)",
    "seconds_to_duration_string": "(total_seconds)",
    "to_snake_case": "(name)",
    "build_namespaced_name": "(namespace=None, name=None)",
}

STANDARD_ATTRIBUTES = {"__name__", "__doc__", "__spec__", "__loader__", "__package__", "__file__"}

# Every callable's text signature, by qualified name; each shows no docstring
# beyond it. The testing build adds the last three functions.
CALLABLE_SIGNATURES = {
    "StdAstFileSystem.read_to_string": "($self, path)",
    "StdAstFileSystem.all_files": "($self)",
    "AstFileParserCache.all_files": "($self)",
    "AstFileParserCache.get_parsed_file": "($self, path)",
    "AstProjectIndex.feature_class_ast": "($self, module, class_name)",
    "AstProjectIndex.feature_class_ast_in_file": "($self, file_path, class_name)",
    "AstProjectIndex.resolver_ast": "($self, module, resolver_name)",
    "AstProjectIndex.resolver_ast_in_file": "($self, file_path, resolver_name)",
    "AstProjectIndex.function_ast": "($self, module, function_name)",
    "AstProjectIndex.function_ast_in_file": "($self, file_path, function_name)",
    "AstProjectIndex.nonblocking_start_index": "($self)",
    **SIGNATURES,
}
TESTING_SIGNATURES = {
    "_break_invariant": "(message)",
    "_throw_without_message": None,
    "_throw_bad_alloc": None,
}

# Prints (qualified name, text signature, docstring) of every callable of the
# module imported from PYTHONPATH.
LIST_CALLABLES = """
import json, nolra_rs
rows = []
for name in nolra_rs.__all__:
    obj = getattr(nolra_rs, name)
    members = [m for m in vars(obj).values() if callable(m)] if isinstance(obj, type) else [obj]
    rows += [(m.__qualname__, m.__text_signature__, m.__doc__) for m in members if m.__name__ != "__new__"]
print(json.dumps(rows))
"""


class ModuleContents(unittest.TestCase):
    def test_all_lists_the_classes_then_the_functions_in_order(self):
        self.assertEqual(nolra_rs.__all__, CLASSES + FUNCTIONS)

    def test_nothing_beyond_all_and_the_standard_attributes(self):
        extra = set(vars(nolra_rs)) - STANDARD_ATTRIBUTES - {"__all__"} - set(nolra_rs.__all__)
        self.assertEqual(extra, set())

    def test_module_docstring_is_empty_str(self):
        self.assertEqual(nolra_rs.__doc__, "")

    def test_attribute_order_follows_all(self):
        names = [n for n in vars(nolra_rs) if n in nolra_rs.__all__]
        self.assertEqual(names, nolra_rs.__all__)


class SharedObject(unittest.TestCase):
    @unittest.skipUnless(sys.platform.startswith("linux") and shutil.which("nm"), "needs ELF and nm")
    def test_entry_point_is_the_only_exported_symbol(self):
        # Both builds: the testing module links the same libraries.
        paths = [nolra_rs.__file__]
        testing_dir = os.environ.get("NOLRA_TESTING_MODULE_DIR")
        if testing_dir:
            paths += [os.path.join(testing_dir, f) for f in os.listdir(testing_dir) if f.startswith("nolra_rs.")]
        for path in paths:
            with self.subTest(path=path):
                listing = subprocess.run(["nm", "-D", "--defined-only", path],
                                         capture_output=True, text=True, check=True).stdout
                symbols = [line.split()[-1] for line in listing.splitlines() if line.strip()]
                self.assertEqual(symbols, ["PyInit_nolra_rs"])


class FunctionObjects(unittest.TestCase):
    def test_signatures_module_and_self(self):
        for name, signature in SIGNATURES.items():
            with self.subTest(name=name):
                function = getattr(nolra_rs, name)
                self.assertEqual(function.__text_signature__, signature)
                self.assertEqual(str(inspect.signature(function)), signature)
                self.assertIsNone(function.__doc__)
                self.assertEqual(function.__module__, "nolra_rs")
                self.assertIsNone(function.__self__)
                self.assertEqual(function.__name__, name)

    def test_every_callable_signature_and_docstring(self):
        builds = [(sys.path, CALLABLE_SIGNATURES)]
        testing_dir = os.environ.get("NOLRA_TESTING_MODULE_DIR")
        if testing_dir:
            builds.append(([testing_dir], {**CALLABLE_SIGNATURES, **TESTING_SIGNATURES}))
        for path, expected in builds:
            with self.subTest(path=path):
                env = dict(os.environ, PYTHONPATH=os.pathsep.join(path))
                listing = subprocess.run([sys.executable, "-c", LIST_CALLABLES], env=env,
                                         capture_output=True, text=True, check=True).stdout
                rows = json.loads(listing)
                self.assertEqual({name: signature for name, signature, _ in rows}, expected)
                self.assertEqual([name for name, _, doc in rows if doc is not None], [])

    def test_reimport_gives_new_functions(self):
        first = sys.modules.pop("nolra_rs")
        try:
            second = importlib.import_module("nolra_rs")
            self.assertIsNot(first, second)
            self.assertEqual(second.__all__, CLASSES + FUNCTIONS)
            for name in CLASSES:
                self.assertIs(getattr(first, name), getattr(second, name))
            self.assertIsNot(first.to_snake_case, second.to_snake_case)
            self.assertIsNot(first.__all__, second.__all__)
            self.assertEqual(second.to_snake_case("CamelCase"), "camel_case")
        finally:
            sys.modules["nolra_rs"] = first


class ClassTraits(unittest.TestCase):
    CONSTRUCTIBLE = {
        "StdAstFileSystem": ("(files)", lambda cls: cls([])),
        "AstFileParserCache": ("(files, project_root, filesystem=None)", lambda cls: cls([], "/p")),
        "AstProjectIndex": ("(files, project_root, filesystem=None)", lambda cls: cls([], "/p")),
    }

    def test_names_and_docstrings(self):
        for name, (signature, _) in self.CONSTRUCTIBLE.items():
            with self.subTest(name=name):
                cls = getattr(nolra_rs, name)
                self.assertEqual(cls.__module__, "builtins")
                self.assertEqual(cls.__name__, name)
                self.assertEqual(cls.__qualname__, name)
                self.assertEqual(cls.__doc__, "")
                self.assertEqual(cls.__text_signature__, signature)
                self.assertEqual(str(inspect.signature(cls)), signature)
                self.assertEqual(cls.__bases__, (object,))
                self.assertEqual(repr(cls), f"<class 'builtins.{name}'>")

    def test_not_subclassable(self):
        for name in CLASSES:
            with self.subTest(name=name), self.assertRaises(TypeError):
                type("Sub", (getattr(nolra_rs, name),), {})

    def test_instances_have_no_dict_weakref_or_value_semantics(self):
        import weakref

        for name, (_, make) in self.CONSTRUCTIBLE.items():
            with self.subTest(name=name):
                cls = getattr(nolra_rs, name)
                first, second = make(cls), make(cls)
                with self.assertRaises(AttributeError):
                    first.extra = 1
                with self.assertRaises(TypeError):
                    weakref.ref(first)
                self.assertNotEqual(first, second)
                self.assertEqual(first, first)
                self.assertEqual(hash(first), object.__hash__(first))
                self.assertFalse(hasattr(first, "__dict__"))


if __name__ == "__main__":
    unittest.main()
