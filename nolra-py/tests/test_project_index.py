"""AstProjectIndex and the record classes it hands out."""
import copy
import gc
import os
import pickle
import unittest
import weakref

import nolra_rs
from nolra_rs import AstProjectIndex, FeatureClassAST, FeatureFieldAST, FunctionArgAST, ResolverAST
from temp_project import TempProject

USERS = '''\
from nolra import online
from nolra.features import features, feature


@features(name="accounts::user", owner="growth-team")
class UserFeatures:
    id: int
    # Age of the user in years.
    # :owner: growth-team
    # :tags: pii, core
    age: int
    created_at: datetime = feature(max_staleness="1d")
    email: str


@online(tags={"team": "growth", "tier": 1})
def get_user_age(uid: UserFeatures.id, *rest, flag: bool = False) -> UserFeatures.age:
    if uid:
        return 42
    return 0


def plain(x):
    return x
'''

ORDERS = '''\
from nolra.features import features


@features
class OrderFeatures:
    id: int
'''


class Project(TempProject):
    def setUp(self):
        super().setUp()
        self.users = self.write("shop/users.py", USERS)
        self.orders = self.write("shop/orders.py", ORDERS)

    def index(self, files=None):
        return AstProjectIndex(files if files is not None else [self.users, self.orders], self.root)


class Lookups(Project):
    def test_feature_class_by_module_and_in_file(self):
        index = self.index()
        users = index.feature_class_ast("shop.users", "UserFeatures")
        self.assertIsInstance(users, FeatureClassAST)
        self.assertEqual(users.module, "shop.users")
        self.assertEqual(users.class_name, "UserFeatures")
        self.assertIsNone(index.feature_class_ast("shop.orders", "UserFeatures"))
        self.assertIsNone(index.feature_class_ast("shop.users", "userfeatures"))
        self.assertIsNone(index.feature_class_ast("shop.users", "Missing"))
        in_file = index.feature_class_ast_in_file(self.orders, "OrderFeatures")
        self.assertEqual(in_file.namespace, "order_features")

    def test_functions_and_resolvers(self):
        index = self.index()
        resolver = index.resolver_ast("shop.users", "get_user_age")
        self.assertIsInstance(resolver, ResolverAST)
        self.assertIsNone(index.resolver_ast("shop.users", "plain"))
        plain = index.function_ast("shop.users", "plain")
        self.assertIsInstance(plain, ResolverAST)
        self.assertIsNone(plain.decorator_location)
        self.assertEqual(plain.kwarg_names, {})
        self.assertEqual(plain.kwarg_dict_values, {})
        self.assertIsNone(index.function_ast("shop.other", "plain"))
        self.assertIsNotNone(index.function_ast_in_file(self.users, "plain"))
        self.assertIsNotNone(index.resolver_ast_in_file(self.users, "get_user_age"))
        self.assertIsNone(index.resolver_ast_in_file(self.users, "plain"))

    def test_empty_index_and_unlisted_files(self):
        index = AstProjectIndex([], "/p")
        self.assertIsNone(index.feature_class_ast("shop.users", "UserFeatures"))
        self.assertIsNone(index.nonblocking_start_index())
        found = index.feature_class_ast_in_file(self.users, "UserFeatures")
        self.assertEqual(found.module, self.users.rsplit("/", 1)[1][:-3])  # outside /p: the stem

    def test_failing_files_are_misses(self):
        broken = self.write("shop/broken.py", "def f(:\n")
        missing = os.path.join(self.root, "missing.py")
        index = self.index([missing, broken, self.users, self.users, os.path.join(self.root, "notes.txt")])
        self.assertEqual(index.feature_class_ast("shop.users", "UserFeatures").module, "shop.users")
        self.assertIsNone(index.feature_class_ast_in_file(broken, "X"))
        self.assertIsNone(index.function_ast_in_file(missing, "f"))
        self.write("shop/broken.py", "def f():\n    pass\n")
        self.assertIsNone(index.function_ast_in_file(broken, "f"))  # the failure is remembered

    def test_filesystem_names_modules_from_its_own_list(self):
        other = nolra_rs.StdAstFileSystem([os.path.join(self.root, "pkg", "users.py")])
        index = AstProjectIndex([self.users], self.root, filesystem=other)
        self.assertEqual(index.feature_class_ast("shop.users", "UserFeatures").module, "shop.users")
        same = AstProjectIndex(files=[self.users], project_root=self.root, filesystem=None)
        self.assertIsNotNone(same.feature_class_ast("shop.users", "UserFeatures"))

    def test_background_indexing(self):
        index = self.index([self.users, self.orders, self.users])
        self.assertIsNone(index.nonblocking_start_index())
        self.assertIsNone(index.nonblocking_start_index())
        self.assertEqual(index.resolver_ast("shop.users", "get_user_age").resolver_name, "get_user_age")
        self.assertIsNotNone(index.feature_class_ast("shop.orders", "OrderFeatures"))
        del index
        gc.collect()

    def test_projects_under_folders_whose_names_are_not_uri_text(self):
        # Such names are percent-encoded in the locations' URIs, which never
        # reach Python; a file's records must not depend on them.
        for folder in ["jos\xe9", "\u6587\u6863", "100%", "a[b]{c}|^`<>\"\t"]:
            with self.subTest(folder=folder):
                root = os.path.join(self.root, folder)
                path = self.write(os.path.join(folder, "shop", "orders.py"), ORDERS)
                index = AstProjectIndex([path], root)
                found = index.feature_class_ast("shop.orders", "OrderFeatures")
                self.assertIsNotNone(found)
                self.assertEqual(found.class_name_location, (4, 6, 4, 19))
                relative = os.path.join(folder, "shop", "orders.py")
                working_directory = os.getcwd()
                os.chdir(self.root)
                try:
                    index = AstProjectIndex([relative], ".")
                    self.assertIsNotNone(index.feature_class_ast_in_file(relative, "OrderFeatures"))
                finally:
                    os.chdir(working_directory)

    def test_relative_path_under_a_working_directory_longer_than_path_max(self):
        working_directory = os.getcwd()
        os.chdir(self.root)
        try:
            # One short name at a time: no path the system is given is long.
            while len(os.getcwd()) <= 4096:
                os.mkdir("d" * 200)
                os.chdir("d" * 200)
            with open("a.py", "w", encoding="utf-8") as f:
                f.write(ORDERS)
            parsed = nolra_rs.AstFileParserCache(["a.py"], ".").get_parsed_file("a.py")
            self.assertEqual(parsed[1], ORDERS)
            index = AstProjectIndex(["a.py"], ".")
            found = index.feature_class_ast_in_file("a.py", "OrderFeatures")
            self.assertIsNotNone(found)
            self.assertEqual(found.class_name_location, (4, 6, 4, 19))
        finally:
            os.chdir(working_directory)

    def test_keywords_are_named_as_python_names_them(self):
        # The keyword \ufb01eld (a ligature) is "field" to Python, n\u0303 is "\xf1".
        path = self.write(
            "shop/normalised.py",
            "from nolra import online\nfrom nolra.features import features\n"
            "@online(\ufb01eld=1)\ndef f(): pass\n"
            "@features\nclass A:\n    x = g(n\u0303=2)\n")
        index = AstProjectIndex([path], self.root)
        resolver = index.resolver_ast("shop.normalised", "f")
        self.assertEqual(resolver.kwarg_names, {"field": (2, 8, 2, 12)})
        self.assertEqual(resolver.kwargs, {"field": (2, 13, 2, 14)})
        field = index.feature_class_ast("shop.normalised", "A").fields["x"]
        self.assertEqual(field.kwarg_names, {"\xf1": (6, 10, 6, 12)})
        self.assertEqual(field.kwargs, {"\xf1": (6, 13, 6, 14)})

    def test_class_source_ends_lines_as_python_does(self):
        lone_cr = self.write(
            "shop/cr.py", "from nolra.features import features\r@features\rclass A:\r    x: int\r"
            "@features\rclass B: pass\r")
        marked = self.write("shop/marked.py", "\ufeff@features\nclass C: pass\nfrom nolra.features import features\n")
        index = AstProjectIndex([lone_cr, marked], self.root)
        a = index.feature_class_ast("shop.cr", "A")
        self.assertEqual(a.source, "@features\rclass A:\r    x: int\r")
        self.assertEqual(a.class_definition_location, (2, 0, 2, 8))
        self.assertEqual(index.feature_class_ast("shop.cr", "B").source, "@features\rclass B: pass\r")
        self.assertEqual(index.feature_class_ast("shop.marked", "C").source, "@features\nclass C: pass\n")

    def test_lone_surrogates_in_string_literals_come_back_unchanged(self):
        path = self.write(
            "shop/odd.py",
            'from nolra.features import features\nfrom nolra import online\n\n'
            '@features(name="a\\ud800b")\nclass Odd:\n    x: int\n\n'
            '@online(tags={"\\udfff": 1})\ndef f():\n    pass\n',
        )
        index = self.index([path])
        self.assertEqual(index.feature_class_ast("shop.odd", "Odd").namespace, "a\ud800b")
        self.assertEqual(list(index.resolver_ast("shop.odd", "f").kwarg_dict_values["tags"]), ["\udfff"])

    def test_each_lookup_returns_a_new_object(self):
        index = self.index()
        first = index.resolver_ast("shop.users", "get_user_age")
        second = index.resolver_ast("shop.users", "get_user_age")
        self.assertIsNot(first, second)
        self.assertNotEqual(first, second)
        self.assertEqual(first.body, second.body)

    def test_records_outlive_the_index(self):
        index = self.index()
        users = index.feature_class_ast("shop.users", "UserFeatures")
        age = index.feature_class_ast("shop.users", "UserFeatures").fields["age"]
        del index
        gc.collect()
        self.assertEqual(users.class_name, "UserFeatures")
        self.assertEqual(sorted(users.fields), ["age", "created_at", "email", "id"])
        # A nested record keeps what it shows alive without its class record.
        tags = users.fields["age"].tags
        del users
        gc.collect()
        self.assertEqual(age.field_name, "age")
        self.assertEqual(age.tags, tags)

    def test_argument_errors(self):
        index = self.index()
        cases = [
            (lambda: AstProjectIndex(), "AstProjectIndex.__new__() missing 2 required positional arguments: 'files' and 'project_root'"),
            (lambda: AstProjectIndex(["a.py"]), "AstProjectIndex.__new__() missing 1 required positional argument: 'project_root'"),
            (lambda: AstProjectIndex([], "/p", None, 1),
             "AstProjectIndex.__new__() takes from 2 to 3 positional arguments but 4 were given"),
            (lambda: AstProjectIndex("a.py", "/p"), "argument 'files': Can't extract `str` to `Vec`"),
            (lambda: AstProjectIndex({"a.py"}, "/p"), "argument 'files': 'set' object is not an instance of 'Sequence'"),
            (lambda: AstProjectIndex([1], "/p"), "argument 'files': 'int' object is not an instance of 'str'"),
            (lambda: AstProjectIndex([1], 2), "argument 'files': 'int' object is not an instance of 'str'"),
            (lambda: AstProjectIndex([], "/p", filesystem=object()),
             "argument 'filesystem': 'object' object is not an instance of 'StdAstFileSystem'"),
            (lambda: index.feature_class_ast(None, "C"), "argument 'module': 'None' is not an instance of 'str'"),
            (lambda: index.feature_class_ast("m", "C", "x"),
             "AstProjectIndex.feature_class_ast() takes 2 positional arguments but 3 were given"),
            (lambda: index.feature_class_ast("m", module="m"),
             "AstProjectIndex.feature_class_ast() got multiple values for argument 'module'"),
            (lambda: index.feature_class_ast("m", name="C"),
             "AstProjectIndex.feature_class_ast() got an unexpected keyword argument 'name'"),
            (lambda: index.resolver_ast("m"),
             "AstProjectIndex.resolver_ast() missing 1 required positional argument: 'resolver_name'"),
            (lambda: index.function_ast_in_file(file_path=1, function_name="f"),
             "argument 'file_path': 'int' object is not an instance of 'str'"),
        ]
        for call, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(TypeError) as caught:
                    call()
                self.assertEqual(str(caught.exception), message)
        with self.assertRaises(TypeError):
            index.nonblocking_start_index(1)
        self.assertIsNone(index.feature_class_ast(class_name="C", module="m"))
        self.assertIsNotNone(AstProjectIndex(("a.py",), "/p"))

    def test_method_signatures(self):
        expected = {
            "feature_class_ast": "($self, module, class_name)",
            "feature_class_ast_in_file": "($self, file_path, class_name)",
            "resolver_ast": "($self, module, resolver_name)",
            "resolver_ast_in_file": "($self, file_path, resolver_name)",
            "function_ast": "($self, module, function_name)",
            "function_ast_in_file": "($self, file_path, function_name)",
            "nonblocking_start_index": "($self)",
        }
        for name, signature in expected.items():
            self.assertEqual(getattr(AstProjectIndex, name).__text_signature__, signature)


class FeatureClassRecord(Project):
    def setUp(self):
        super().setUp()
        self.users = self.index().feature_class_ast("shop.users", "UserFeatures")

    def test_class_properties(self):
        users = self.users
        self.assertEqual(users.namespace, "accounts::user")
        self.assertEqual(users.class_name_location, (5, 6, 5, 18))
        self.assertEqual(users.decorator_location, (4, 1, 4, 53))
        self.assertEqual(users.kwarg_names, {"name": (4, 10, 4, 14), "owner": (4, 33, 4, 38)})
        self.assertEqual(users.kwargs, {"name": (4, 15, 4, 31), "owner": (4, 39, 4, 52)})
        self.assertTrue(users.source.startswith("@features(name="), users.source)
        self.assertTrue(users.source.rstrip().endswith("email: str"), users.source)

    def test_fields_and_annotations(self):
        fields = self.users.fields
        self.assertEqual(set(fields), {"id", "age", "created_at", "email"})
        age = fields["age"]
        self.assertIsInstance(age, FeatureFieldAST)
        self.assertEqual(age.field_name, "age")
        self.assertEqual(age.field_name_location, (10, 4, 10, 7))
        self.assertEqual(age.annotation, (10, 9, 10, 12))
        self.assertEqual(age.comment, "Age of the user in years.\n:owner: growth-team\n:tags: pii, core")
        self.assertEqual(age.description, "Age of the user in years.")
        self.assertEqual(age.owner, "growth-team")
        self.assertEqual(age.tags, ["pii", "core"])
        self.assertIsNone(age.feature_call)
        email = fields["email"]
        self.assertIsNone(email.comment)
        self.assertIsNone(email.description)
        self.assertIsNone(email.owner)
        self.assertEqual(email.tags, [])
        created = fields["created_at"]
        self.assertEqual(created.feature_call, (11, 27, 11, 54))
        self.assertEqual(created.kwarg_names, {"max_staleness": (11, 35, 11, 48)})
        self.assertEqual(created.kwargs, {"max_staleness": (11, 49, 11, 53)})
        self.assertEqual([f.field_name for f in self.users.annotations], ["id", "age", "created_at", "email"])

    def test_reads_build_new_objects(self):
        users = self.users
        self.assertIsNot(users.fields, users.fields)
        self.assertIsNot(users.fields["age"], users.fields["age"])
        self.assertNotEqual(users.fields["age"], users.fields["age"])
        self.assertEqual(users.fields["age"].tags, users.fields["age"].tags)
        self.assertIsNot(users.kwargs, users.kwargs)
        self.assertEqual(users.kwargs, users.kwargs)
        fields = users.fields
        del fields["age"]
        self.assertIn("age", users.fields)
        annotations = users.annotations
        annotations.clear()
        self.assertEqual(len(users.annotations), 4)


class ResolverRecord(Project):
    def setUp(self):
        super().setUp()
        self.resolver = self.index().resolver_ast("shop.users", "get_user_age")

    def test_resolver_properties(self):
        r = self.resolver
        self.assertEqual(r.module, "shop.users")
        self.assertEqual(r.resolver_name_location, (16, 4, 16, 16))
        self.assertEqual(r.decorator_location, (15, 1, 15, 43))
        self.assertEqual(r.kwarg_names, {"tags": (15, 8, 15, 12)})
        self.assertEqual(r.kwargs, {"tags": (15, 13, 15, 42)})
        self.assertEqual(r.kwarg_dict_key_names, {"tags": {"team": (15, 14, 15, 20), "tier": (15, 32, 15, 38)}})
        self.assertEqual(r.kwarg_dict_values, {"tags": {"team": (15, 22, 15, 30), "tier": (15, 40, 15, 41)}})
        self.assertEqual(r.args_in_order, ["uid", "rest", "flag"])
        self.assertEqual(r.return_statements, [(18, 8, 18, 17), (19, 4, 19, 12)])
        self.assertEqual(r.body, (17, 4, 19, 12))
        self.assertEqual(r.return_arg, (19, 11, 19, 12))
        self.assertIsNotNone(r.return_annotation)
        self.assertIsNone(r.missing_return_annotation)

    def test_args(self):
        args = self.resolver.args
        self.assertEqual(set(args), {"uid", "rest", "flag"})
        uid = args["uid"]
        self.assertIsInstance(uid, FunctionArgAST)
        self.assertEqual(uid.arg_name, "uid")
        self.assertEqual(uid.arg_location, (16, 17, 16, 37))
        self.assertEqual(uid.annotation, (16, 22, 16, 37))
        self.assertEqual(args["rest"].arg_location, (16, 39, 16, 44))  # from its star
        self.assertIsNone(args["rest"].annotation)
        self.assertEqual(args["flag"].arg_location, (16, 46, 16, 56))  # default excluded

    def test_locations_are_four_ints(self):
        r = self.resolver
        for value in [r.resolver_name_location, r.decorator_location, r.body, *r.return_statements]:
            self.assertIsInstance(value, tuple)
            self.assertEqual(len(value), 4)
            self.assertTrue(all(type(n) is int and n >= 0 for n in value))


class RecordClassTraits(Project):
    RECORDS = [FeatureClassAST, FeatureFieldAST, FunctionArgAST, ResolverAST]

    def test_cannot_be_created_or_subclassed(self):
        for cls in self.RECORDS:
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(TypeError):
                    cls()
                with self.assertRaises(TypeError):
                    type("Sub", (cls,), {})
                self.assertEqual(cls.__module__, "builtins")
                self.assertIsNone(cls.__doc__)

    def test_read_only_and_no_extras(self):
        r = self.index().resolver_ast("shop.users", "get_user_age")
        with self.assertRaises(AttributeError):
            r.module = "x"
        with self.assertRaises(AttributeError):
            del r.module
        with self.assertRaises(AttributeError):
            r.extra = 1
        self.assertEqual(r.module, "shop.users")
        with self.assertRaises(TypeError):
            weakref.ref(r)
        with self.assertRaises(TypeError):
            pickle.dumps(r)
        with self.assertRaises(TypeError):
            copy.copy(r)
        self.assertEqual(ResolverAST.module.__doc__, "")

    def test_properties_only(self):
        for cls in self.RECORDS:
            own = [name for name in vars(cls) if not name.startswith("__")]
            for name in own:
                self.assertEqual(type(vars(cls)[name]).__name__, "getset_descriptor", f"{cls.__name__}.{name}")
        self.assertEqual(len([n for n in vars(FeatureClassAST) if not n.startswith("__")]), 11)
        self.assertEqual(len([n for n in vars(FeatureFieldAST) if not n.startswith("__")]), 10)
        self.assertEqual(len([n for n in vars(ResolverAST) if not n.startswith("__")]), 15)
        self.assertEqual(len([n for n in vars(FunctionArgAST) if not n.startswith("__")]), 3)

    def test_wrong_receiver(self):
        with self.assertRaises(TypeError):
            ResolverAST.module.__get__(object())


if __name__ == "__main__":
    unittest.main()
