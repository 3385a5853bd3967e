"""The five module functions as Python sees them."""
import threading
import unicodedata
import unittest

import nolra_rs

DURATION_MESSAGE = (
    "The duration '{}' contained a component '{}' that could not be parsed. Please use a valid "
    "duration, like '10m', '1h', or '1h30m'. Read more at https://docs.example.com/api-docs#Duration"
)


class DurationParsing(unittest.TestCase):
    def test_values(self):
        cases = [
            ("1h30m", 5400000, 5400),
            ("", 0, 0),
            ("all", 3153600000000, 3153600000),
            ("infinity", 3153600000000, 3153600000),
            ("1500ms", 1500, 1),
            ("-1500ms", -1500, -1),
            ("- 1h", -3600000, -3600),
            ("9223372036854775807ms", 9223372036854775807, 9223372036854775),
        ]
        for text, ms, s in cases:
            with self.subTest(text=text):
                self.assertEqual(nolra_rs.parse_duration_ms(text), ms)
                self.assertEqual(nolra_rs.parse_duration_s(text), s)

    def test_keyword_and_str_subclass(self):
        class Text(str):
            pass

        self.assertEqual(nolra_rs.parse_duration_ms(s="1m"), 60000)
        self.assertEqual(nolra_rs.parse_duration_ms(Text("1m")), 60000)

    def test_failures_raise_value_error_with_the_message(self):
        cases = [
            ("abc", "abc"),
            ("1h30", "30"),
            ("   ", "   "),
            ("1h\xe9", "\xe9"),
            ("9223372036854775808s", "9223372036854775808"),
            ("9223372036854775807s", "9223372036854775807s"),  # total beyond 64 bits
        ]
        for function in (nolra_rs.parse_duration_ms, nolra_rs.parse_duration_s):
            for text, component in cases:
                with self.subTest(function=function.__name__, text=text):
                    with self.assertRaises(ValueError) as caught:
                        function(text)
                    self.assertEqual(caught.exception.args, (DURATION_MESSAGE.format(text, component),))

    def test_wrong_argument_type_is_type_error(self):
        with self.assertRaises(TypeError) as caught:
            nolra_rs.parse_duration_ms(5)
        self.assertEqual(str(caught.exception), "argument 's': 'int' object is not an instance of 'str'")


class SecondsToDurationString(unittest.TestCase):
    def test_values(self):
        cases = [
            (90, "1m30s"),
            (90.0, "1m30s"),
            (0, ""),
            (True, "1s"),
            (93784.5, "1d2h3m4s500ms"),
            (-0.0004, "-"),
            (59.9996, "59s1000ms"),
            (3153600000, "infinity"),
            (float("inf"), "infinity"),
            (float("nan"), ""),
            (float("-inf"), "-213503982334601d7h15s18446744073709551615ms"),
        ]
        for seconds, text in cases:
            with self.subTest(seconds=seconds):
                self.assertEqual(nolra_rs.seconds_to_duration_string(seconds), text)

    def test_float_conversion_protocols(self):
        class Seconds:
            def __float__(self):
                return 61.0

        class Index:
            def __index__(self):
                return 3600

        self.assertEqual(nolra_rs.seconds_to_duration_string(Seconds()), "1m1s")
        self.assertEqual(nolra_rs.seconds_to_duration_string(Index()), "1h")
        self.assertEqual(nolra_rs.seconds_to_duration_string(total_seconds=61), "1m1s")

    def test_conversion_errors(self):
        with self.assertRaises(TypeError) as caught:
            nolra_rs.seconds_to_duration_string("90")
        self.assertTrue(str(caught.exception).startswith("argument 'total_seconds': "), caught.exception)
        self.assertIs(type(caught.exception), TypeError)
        with self.assertRaises(OverflowError) as overflow:
            nolra_rs.seconds_to_duration_string(10**400)
        self.assertNotIn("total_seconds", str(overflow.exception))

    def test_type_error_cause_is_kept(self):
        class Broken:
            def __float__(self):
                try:
                    raise KeyError("inner")
                except KeyError as inner:
                    raise TypeError("no float here") from inner

        with self.assertRaises(TypeError) as caught:
            nolra_rs.seconds_to_duration_string(Broken())
        self.assertEqual(str(caught.exception), "argument 'total_seconds': no float here")
        self.assertIsInstance(caught.exception.__cause__, KeyError)

    def test_other_exceptions_pass_unchanged(self):
        class Failing:
            def __float__(self):
                raise ZeroDivisionError("boom")

        class TypeErrorSubclass(TypeError):
            pass

        class FailingWithSubclass:
            def __float__(self):
                raise TypeErrorSubclass("sub")

        with self.assertRaises(ZeroDivisionError):
            nolra_rs.seconds_to_duration_string(Failing())
        with self.assertRaises(TypeErrorSubclass) as caught:
            nolra_rs.seconds_to_duration_string(FailingWithSubclass())
        self.assertEqual(str(caught.exception), "sub")


class SnakeCaseAndNamespaces(unittest.TestCase):
    def test_snake_case(self):
        cases = [
            ("ABCDef", "abc_def"),
            ("CamelCase", "camel_case"),
            ("getXMLParserName", "get_xml_parser_name"),
            ("", ""),
            ("\u03a3\u0391\u03a3", "\u03c3\u03b1\u03c2"),
        ]
        for name, expected in cases:
            with self.subTest(name=name):
                self.assertEqual(nolra_rs.to_snake_case(name), expected)

    def test_lower_casing_matches_python_for_every_code_point(self):
        # str.lower applies the same full default mapping; ASCII letters are
        # left out because the regex passes treat them specially.
        mismatches = []
        for code in range(0x110000):
            char = chr(code)
            if ("a" <= char <= "z") or ("A" <= char <= "Z"):
                continue
            category = unicodedata.category(char)
            if category in ("Cn", "Cs"):
                continue
            if nolra_rs.to_snake_case(char) != char.lower():
                mismatches.append(hex(code))
        self.assertEqual(mismatches, [])

    def test_namespaced_names(self):
        self.assertEqual(nolra_rs.build_namespaced_name(), "")
        self.assertEqual(nolra_rs.build_namespaced_name(name="Foo"), "Foo")
        self.assertEqual(nolra_rs.build_namespaced_name(None, "Foo"), "Foo")
        self.assertEqual(nolra_rs.build_namespaced_name("MyNs", "Feature"), "my_ns::Feature")
        self.assertEqual(nolra_rs.build_namespaced_name("", ""), "")
        self.assertEqual(
            nolra_rs.build_namespaced_name(name="UserFeatures", namespace="Outer::InnerNs"),
            "outer::inner_ns::UserFeatures",
        )

    def test_namespace_type_errors(self):
        with self.assertRaises(TypeError) as caught:
            nolra_rs.build_namespaced_name(namespace=1)
        self.assertEqual(str(caught.exception), "argument 'namespace': 'int' object is not an instance of 'str'")
        with self.assertRaises(TypeError) as caught:
            nolra_rs.build_namespaced_name("ok", name=b"x")
        self.assertEqual(str(caught.exception), "argument 'name': 'bytes' object is not an instance of 'str'")

    def test_lone_surrogate_raises_unicode_encode_error(self):
        with self.assertRaises(UnicodeEncodeError):
            nolra_rs.to_snake_case("a\ud800")

    def test_many_threads(self):
        results = []

        def work():
            for _ in range(200):
                results.append(nolra_rs.to_snake_case("UserFeatures"))

        threads = [threading.Thread(target=work) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(set(results), {"user_features"})
        self.assertEqual(len(results), 1600)


class ArgumentBinding(unittest.TestCase):
    """The argument-error texts, shown through the module functions."""

    def assert_type_error(self, call, message):
        with self.assertRaises(TypeError) as caught:
            call()
        self.assertEqual(str(caught.exception), message)

    def test_texts(self):
        cases = [
            (lambda: nolra_rs.to_snake_case(), "to_snake_case() missing 1 required positional argument: 'name'"),
            (lambda: nolra_rs.to_snake_case("a", "b"), "to_snake_case() takes 1 positional arguments but 2 were given"),
            (lambda: nolra_rs.build_namespaced_name("a", "b", "c"),
             "build_namespaced_name() takes from 0 to 2 positional arguments but 3 were given"),
            (lambda: nolra_rs.to_snake_case(nam="x"), "to_snake_case() got an unexpected keyword argument 'nam'"),
            (lambda: nolra_rs.to_snake_case("x", name="x"), "to_snake_case() got multiple values for argument 'name'"),
            (lambda: nolra_rs.build_namespaced_name("a", namespace="b"),
             "build_namespaced_name() got multiple values for argument 'namespace'"),
            (lambda: nolra_rs.parse_duration_s(None), "argument 's': 'None' is not an instance of 'str'"),
            (lambda: nolra_rs.to_snake_case(["A"]), "argument 'name': 'list' object is not an instance of 'str'"),
            # Too many positional arguments is reported before any keyword.
            (lambda: nolra_rs.to_snake_case("a", "b", bogus=1), "to_snake_case() takes 1 positional arguments but 2 were given"),
            # An unknown keyword is reported before a missing argument.
            (lambda: nolra_rs.parse_duration_ms(x=1), "parse_duration_ms() got an unexpected keyword argument 'x'"),
        ]
        for call, message in cases:
            with self.subTest(message=message):
                self.assert_type_error(call, message)

    def test_keywords_in_any_order(self):
        self.assertEqual(nolra_rs.build_namespaced_name(name="N", namespace="Ns"), "ns::N")
        self.assertEqual(nolra_rs.build_namespaced_name(**{"namespace": "A", "name": "b"}), "a::b")


if __name__ == "__main__":
    unittest.main()
