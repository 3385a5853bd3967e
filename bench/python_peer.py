"""A pure-Python peer of nolra_rs's project index, built on CPython's ast and
tokenize, for the whole-job benchmark and its equality check.

PythonPeerIndex(files, project_root) reads, parses and extracts the listed
files on first use and answers the six lookups of nolra_rs.AstProjectIndex
with records that hold the same values, property for property: locations
are (start line, start character, end line, end character), 0-based, in
code points, a leading byte-order mark not counted.

It is written the way a careful Python developer would write such a tool:
records are plain objects shared rather than copied, each file keeps dicts
keyed by name, lookups by module go through one dict per module filled in
list order, and a file's text and syntax tree are dropped once its records
exist.
"""

import ast
import bisect
import io
import itertools
import os
import re
import tokenize

FEATURE_DECORATORS = {"nolra.features": ("features",)}
RESOLVER_DECORATORS = {"nolra": ("online", "offline", "stream"),
                       "nolra.features": ("online", "offline", "stream")}

# Unicode White_Space; str.strip() and str.split() use a wider set.
WHITE_SPACE = ("\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005"
               "\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000")
_WHITE_SPACE_RUN = re.compile("[" + WHITE_SPACE + "]+")

# Byte patterns over the file's UTF-8 text. Identifiers hold only ASCII
# letters, digits, "_" and non-ASCII bytes; between two tokens of one
# logical line stand blanks and backslash continuations.
_GAP = rb"(?:[ \t\f]|\\(?:\r\n|\r|\n))+"
_IDENTIFIER = re.compile(rb"[A-Za-z0-9_\x80-\xff]+")
_CLASS_NAME = re.compile(rb"class" + _GAP + rb"([A-Za-z0-9_\x80-\xff]+)")
_DEF_NAME = re.compile(rb"(?:async" + _GAP + rb")?def" + _GAP + rb"([A-Za-z0-9_\x80-\xff]+)")
# From the last parameter (or the name) to just after the closing parenthesis.
_PARAMETERS_CLOSE = re.compile(rb"(?:[\s,/(]|#[^\r\n]*|\\)*\)")
# Exactly one str literal: no bytes, no f-string, no implicit concatenation.
_ONE_STRING_LITERAL = re.compile(
    rb"""[rRuU]?(?:'''(?:[^\\']|\\.|'(?!''))*'''|\"\"\"(?:[^\\"]|\\.|"(?!""))*\"\"\""""
    rb"""|'(?:[^\\'\r\n]|\\(?:\r\n|.))*'|"(?:[^\\"\r\n]|\\(?:\r\n|.))*")""",
    re.DOTALL)

_SNAKE_PASSES = [(re.compile(r"(.)([A-Z][a-z]+)"), r"\1_\2"),
                 (re.compile(r"__([A-Z])"), r"_\1"),
                 (re.compile(r"([a-z0-9])([A-Z])"), r"\1_\2")]


def to_snake_case(name):
    for pattern, template in _SNAKE_PASSES:
        name = pattern.sub(template, name)
    return name.lower()


# ---------------------------------------------------------------- records

class FeatureClassAST:
    __slots__ = ("module", "namespace", "class_name", "source", "class_name_location",
                 "class_definition_location", "decorator_location", "kwarg_names", "kwargs",
                 "fields", "annotations")


class FeatureFieldAST:
    __slots__ = ("field_name", "field_name_location", "comment", "description", "owner", "tags",
                 "annotation", "feature_call", "kwarg_names", "kwargs")

    def copy(self):
        other = FeatureFieldAST()
        for slot in self.__slots__:
            setattr(other, slot, getattr(self, slot))
        return other


class ResolverAST:
    __slots__ = ("module", "resolver_name", "resolver_name_location", "decorator_location",
                 "kwarg_names", "kwargs", "kwarg_dict_key_names", "kwarg_dict_values",
                 "args_in_order", "args", "return_annotation", "missing_return_annotation",
                 "return_statements", "body", "return_arg")


class FunctionArgAST:
    __slots__ = ("arg_name", "arg_location", "annotation")

    def __init__(self, arg_name, arg_location, annotation):
        self.arg_name = arg_name
        self.arg_location = arg_location
        self.annotation = annotation


class FileRecords:
    """What one file yields: its first record of each name, by kind."""
    __slots__ = ("module", "feature_classes", "functions", "resolvers")

    def __init__(self, module):
        self.module = module
        self.feature_classes = {}
        self.functions = {}
        self.resolvers = {}


# ---------------------------------------------------------------- module names

def _components(path):
    """The path's components: ("/",) for the root, "." only leading a relative path."""
    components = []
    relative = not path.startswith("/")
    if not relative:
        components.append((0, "/"))
    pieces = path.split("/")
    for i, piece in enumerate(pieces):
        if piece == "" or (piece == "." and not (relative and i == 0)):
            continue
        kind = 1 if piece == "." else 2 if piece == ".." else 3
        components.append((kind, piece))
    return components


def absolute_form(path, project_root):
    if path.startswith("/") or not project_root:
        return path
    return project_root + path if project_root.endswith("/") else project_root + "/" + path


def module_name_rule(path, project_root):
    """(module name, whether it is the whole path text) for an absolute form."""
    components = _components(path)
    root = _components(project_root)
    if len(root) <= len(components) and components[:len(root)] == root:
        parts = []
        for kind, text in components[len(root):]:
            if kind != 3:
                continue
            if text.endswith(".py"):
                text = text[:-3]
                if text == "__init__":
                    continue
            parts.append(text)
        if parts:
            return ".".join(parts), False
    if components and components[-1][0] == 3:
        name = components[-1][1]
        dot = name.rfind(".")
        return (name if dot <= 0 else name[:dot]), False
    return path, True


def has_py_extension(path):
    components = _components(path)
    if not components or components[-1][0] != 3:
        return False
    name = components[-1][1]
    dot = name.rfind(".")
    return dot > 0 and name[dot + 1:] == "py"


class ModuleNames:
    """Module names of paths under a root; the provider's sorted list of
    Python files settles the one case the rule leaves to the path text."""

    def __init__(self, files, project_root):
        self._files = files
        self._root = project_root
        self._listed = None

    def __call__(self, path):
        absolute = absolute_form(path, self._root)
        name, whole_path = module_name_rule(absolute, self._root)
        if whole_path:
            if self._listed is None:
                self._listed = {}
                for listed in sorted(set(p for p in self._files if has_py_extension(p)),
                                     key=lambda p: p.encode("utf-8", "surrogatepass")):
                    form = absolute_form(listed, self._root)
                    key = tuple(_components(form))
                    self._listed[key] = module_name_rule(form, self._root)[0]
            name = self._listed.get(tuple(_components(absolute)), name)
        return name


# ---------------------------------------------------------------- text positions

class SourceText:
    """A file's UTF-8 text (byte-order mark removed) with its line starts;
    turns parser positions and byte offsets into (line, character)."""

    def __init__(self, data):
        self.data = data
        self.ascii = data.isascii()
        starts = list(itertools.accumulate(map(len, data.splitlines(True)), initial=0))
        if len(starts) > 1 and data[-1:] not in (b"\n", b"\r"):
            starts.pop()
        self.starts = starts

    def character(self, line, column):
        if self.ascii or column == 0:
            return column
        start = self.starts[line]
        prefix = self.data[start:start + column]
        return column if prefix.isascii() else len(prefix.decode("utf-8"))

    def node(self, node):
        if self.ascii:
            return (node.lineno - 1, node.col_offset, node.end_lineno - 1, node.end_col_offset)
        line, end_line = node.lineno - 1, node.end_lineno - 1
        return (line, self.character(line, node.col_offset),
                end_line, self.character(end_line, node.end_col_offset))

    def offset(self, line_number, column):
        return self.starts[line_number - 1] + column

    def start(self, node):
        return self.starts[node.lineno - 1] + node.col_offset

    def end(self, node):
        return self.starts[node.end_lineno - 1] + node.end_col_offset

    def position(self, offset):
        line = bisect.bisect_right(self.starts, offset) - 1
        return line, self.character(line, offset - self.starts[line])

    def span(self, start, end):
        return self.position(start) + self.position(end)

    def line_of(self, offset):
        return bisect.bisect_right(self.starts, offset) - 1

    def line_end(self, line):
        """Offset of the line's end: its lone CR or LF, or the CR of its CRLF's LF."""
        end = self.starts[line + 1] if line + 1 < len(self.starts) else len(self.data)
        return end - 1 if self.data[end - 1:end] in (b"\n", b"\r") else end

    def is_one_string_literal(self, node):
        return (isinstance(node, ast.Constant) and isinstance(node.value, str)
                and _ONE_STRING_LITERAL.fullmatch(self.data, self.start(node), self.end(node)) is not None)


# ---------------------------------------------------------------- extraction

def _import_names(body, wanted):
    """Local names that top-level absolute from-imports bind to the wanted names."""
    names = set()
    for statement in body:
        if isinstance(statement, ast.ImportFrom) and statement.level == 0:
            symbols = wanted.get(statement.module)
            if symbols:
                for alias in statement.names:
                    if alias.name in symbols:
                        names.add(alias.asname or alias.name)
    return names


# The nested statement lists of each compound statement, in source order.
_NESTED_BODIES = {
    ast.FunctionDef: ("body",), ast.AsyncFunctionDef: ("body",), ast.ClassDef: ("body",),
    ast.With: ("body",), ast.AsyncWith: ("body",),
    ast.If: ("body", "orelse"), ast.For: ("body", "orelse"), ast.AsyncFor: ("body", "orelse"),
    ast.While: ("body", "orelse"),
}


def _statements(body):
    """Every statement at any depth, each before those nested in it, in source order."""
    found = []
    stack = body[::-1]
    while stack:
        statement = stack.pop()
        found.append(statement)
        kind = type(statement)
        names = _NESTED_BODIES.get(kind)
        if names is not None:
            for name in reversed(names):
                stack += reversed(getattr(statement, name))
        elif kind is ast.Try:
            stack += reversed(statement.finalbody)
            stack += reversed(statement.orelse)
            for handler in reversed(statement.handlers):
                stack += reversed(handler.body)
            stack += reversed(statement.body)
        elif kind is ast.Match:
            for case in reversed(statement.cases):
                stack += reversed(case.body)
    return found


def _matching_decorator(decorators, names):
    if names:
        for decorator in decorators:
            callee = decorator.func if isinstance(decorator, ast.Call) else decorator
            if isinstance(callee, ast.Name) and callee.id in names:
                return decorator
    return None


class _FileExtraction:
    """Extracts one parsed file's records."""

    def __init__(self, text, tree, module):
        self.text = text
        self.tree = tree
        self.module = module

    def run(self):
        records = FileRecords(self.module)
        class_defs, function_defs = [], []
        for statement in _statements(self.tree.body):
            kind = type(statement)
            if kind is ast.ClassDef:
                class_defs.append(statement)
            elif kind is ast.FunctionDef or kind is ast.AsyncFunctionDef:
                function_defs.append(statement)
        if function_defs:
            names = _import_names(self.tree.body, RESOLVER_DECORATORS)
            functions, resolvers = records.functions, records.resolvers
            for function in function_defs:
                record = self.function(function, names)
                functions.setdefault(record.resolver_name, record)
                if record.decorator_location is not None:
                    resolvers.setdefault(record.resolver_name, record)
        if class_defs:
            names = _import_names(self.tree.body, FEATURE_DECORATORS)
            if names:
                classes = records.feature_classes
                for class_def in class_defs:
                    decorator = _matching_decorator(class_def.decorator_list, names)
                    if decorator is not None and class_def.name not in classes:
                        classes[class_def.name] = self.feature_class(class_def, decorator)
        return records

    # -- shared pieces

    def keyword_maps(self, call):
        names, values = {}, {}
        text = self.text
        for keyword in call.keywords:
            if keyword.arg is None:
                continue
            start = text.offset(keyword.lineno, keyword.col_offset)
            end = _IDENTIFIER.match(text.data, start).end()
            names[keyword.arg] = text.span(start, end)
            values[keyword.arg] = text.node(keyword.value)
        return names, values

    def decorator_start(self, decorator):
        """Offset of a decorator's at-sign."""
        return self.text.data.rfind(b"@", 0, self.text.start(decorator))

    def statement_start(self, statement):
        if isinstance(statement, (ast.ClassDef, ast.FunctionDef, ast.AsyncFunctionDef)) and statement.decorator_list:
            return self.decorator_start(statement.decorator_list[0])
        return self.text.start(statement)

    # -- functions

    def function(self, function, resolver_names):
        text = self.text
        name = _DEF_NAME.match(text.data, text.start(function))
        record = ResolverAST()
        record.module = self.module
        record.resolver_name = function.name
        record.resolver_name_location = text.span(name.start(1), name.end(1))
        decorator = _matching_decorator(function.decorator_list, resolver_names)
        record.decorator_location = None if decorator is None else text.node(decorator)
        record.kwarg_names, record.kwargs = {}, {}
        record.kwarg_dict_key_names, record.kwarg_dict_values = {}, {}
        if isinstance(decorator, ast.Call):
            record.kwarg_names, record.kwargs = self.keyword_maps(decorator)
            record.kwarg_dict_key_names, record.kwarg_dict_values = self.dict_keywords(decorator)
        self.parameters(function, record, name.end(1))
        record.return_annotation = None if function.returns is None else text.node(function.returns)
        record.missing_return_annotation = None
        if function.returns is None:
            record.missing_return_annotation = self.header_colon(function, name.end(1))
        record.return_statements = [text.node(s) for s in _statements(function.body)
                                    if type(s) is ast.Return]
        body = function.body
        record.body = text.span(self.statement_start(body[0]), text.end(body[-1]))
        first_return = next((s for s in body if type(s) is ast.Return), None)
        record.return_arg = None
        if first_return is not None and first_return.value is not None:
            record.return_arg = text.node(first_return.value)
        return record

    def parameters(self, function, record, name_end):
        text = self.text
        arguments = function.args
        in_order = [*arguments.posonlyargs, *arguments.args]
        if arguments.vararg:
            in_order.append(arguments.vararg)
        in_order += arguments.kwonlyargs
        if arguments.kwarg:
            in_order.append(arguments.kwarg)
        record.args_in_order = [a.arg for a in in_order]
        args = record.args = {}
        for a in in_order:
            location = text.node(a)
            if a is arguments.vararg or a is arguments.kwarg:
                star = text.data.rfind(b"*", 0, text.start(a))
                if a is arguments.kwarg:
                    star -= 1
                location = text.position(star) + location[2:]
            args[a.arg] = FunctionArgAST(a.arg, location, None if a.annotation is None else text.node(a.annotation))

    def header_colon(self, function, name_end):
        text = self.text
        arguments = function.args
        ends = [text.end(n) for n in itertools.chain(
            arguments.posonlyargs, arguments.args, arguments.kwonlyargs,
            arguments.defaults, (d for d in arguments.kw_defaults if d is not None),
            (a for a in (arguments.vararg, arguments.kwarg) if a is not None))]
        close = _PARAMETERS_CLOSE.match(text.data, max(ends, default=name_end)).end()
        window_end = self.statement_start(function.body[0])
        colon = text.data.find(b":", close, window_end)
        return None if colon < 0 else text.span(colon, colon + 1)

    def dict_keywords(self, call):
        text = self.text
        key_names, values = {}, {}
        for keyword in call.keywords:
            if keyword.arg is None or type(keyword.value) is not ast.Dict:
                continue
            keys, items = {}, {}
            for key, value in zip(keyword.value.keys, keyword.value.values):
                if key is not None and text.is_one_string_literal(key):
                    keys[key.value] = text.node(key)
                    items[key.value] = text.node(value)
            if keys:
                key_names[keyword.arg] = keys
                values[keyword.arg] = items
        return key_names, values

    # -- feature classes

    def feature_class(self, class_def, decorator):
        text = self.text
        name = _CLASS_NAME.match(text.data, text.start(class_def))
        record = FeatureClassAST()
        record.module = self.module
        record.class_name = class_def.name
        record.class_name_location = text.span(name.start(1), name.end(1))
        line = text.line_of(name.start(1))
        record.class_definition_location = text.span(text.starts[line], text.line_end(line))
        record.decorator_location = text.node(decorator)
        record.kwarg_names, record.kwargs = {}, {}
        record.namespace = None
        if isinstance(decorator, ast.Call):
            record.kwarg_names, record.kwargs = self.keyword_maps(decorator)
            record.namespace = next((k.value.value for k in decorator.keywords
                                     if k.arg == "name" and text.is_one_string_literal(k.value)), None)
        if record.namespace is None:
            record.namespace = to_snake_case(class_def.name)
        # The class's whole lines, from its first decorator's to its last.
        start_line = text.line_of(self.statement_start(class_def))
        end_line = class_def.end_lineno
        end = text.starts[end_line] if end_line < len(text.starts) else len(text.data)
        lines = text.data[text.starts[start_line]:end].decode("utf-8")
        record.source = _dedent(lines)
        self.fields(class_def, record, lines, start_line)
        return record

    def fields(self, class_def, record, lines, start_line):
        text = self.text
        statements = [s for s in class_def.body if _field_target(s) is not None]
        metadata = _comment_metadata(statements, lines, start_line) if statements else {}
        record.annotations = []
        fields = record.fields = {}
        for statement in statements:
            if type(statement) is not ast.AnnAssign:
                continue
            field = self.new_field(statement.target, metadata)
            field.annotation = text.node(statement.annotation)
            if type(statement.value) is ast.Call:
                field.feature_call = text.node(statement.value)
                field.kwarg_names, field.kwargs = self.keyword_maps(statement.value)
            record.annotations.append(field)
            if field.field_name not in fields:
                fields[field.field_name] = field.copy()
        for statement in statements:
            if type(statement) is not ast.Assign:
                continue
            target = statement.targets[0]
            field = fields.get(target.id)
            if field is None:
                field = fields[target.id] = self.new_field(target, metadata)
            field.feature_call = text.node(statement.value)
            field.kwarg_names, field.kwargs = {}, {}
            if type(statement.value) is ast.Call:
                field.kwarg_names, field.kwargs = self.keyword_maps(statement.value)

    def new_field(self, target, metadata):
        field = FeatureFieldAST()
        field.field_name = target.id
        field.field_name_location = self.text.node(target)
        field.comment, field.description, field.owner, field.tags = metadata.get(target.id, _NO_METADATA)
        field.annotation = field.feature_call = None
        field.kwarg_names, field.kwargs = {}, {}
        return field


_NO_METADATA = (None, None, None, [])


def _own_line_comments(lines):
    """(0-based line, cleaned text) of the own-line comments of whole lines of code."""
    comments = []
    for token in tokenize.generate_tokens(io.StringIO(lines, newline=None).readline):
        if token.type == tokenize.COMMENT:
            line, column = token.start
            if not token.line[:column].strip(" \t\f"):
                comments.append((line - 1, token.string.lstrip("#").strip(WHITE_SPACE)))
    return comments


def _comment_metadata(statements, lines, start_line):
    """Field name to the metadata of the comment block right above its
    statement, from the own-line comments inside the class (its lines from
    start_line on; own-line comments cannot share its first or last line)."""
    candidates = _own_line_comments(lines)
    metadata = {}
    i = 0
    for statement in statements:
        line = statement.lineno - 1 - start_line
        block = []
        while i < len(candidates) and candidates[i][0] < line:
            if block and candidates[i][0] == block[-1][0] + 1:
                block.append(candidates[i])
            else:
                block = [candidates[i]]
            i += 1
        if block and block[-1][0] == line - 1:
            metadata[_field_target(statement).id] = _block_metadata([c[1] for c in block])
    return metadata


def _dedent(lines):
    """The lines without their common indentation; blank lines keep only their ending."""
    lines = [_content_and_ending(line) for line in _split_lines(lines)]
    prefix = None
    for content, _ in lines:
        if content.strip(WHITE_SPACE):
            indent = content[:len(content) - len(content.lstrip(" \t"))]
            prefix = indent if prefix is None else os.path.commonprefix((prefix, indent))
    cut = len(prefix or "")
    return "".join((content[cut:] if content.strip(WHITE_SPACE) else "") + ending
                   for content, ending in lines)


_LINE = re.compile(r"[^\r\n]*(?:\r\n|\r|\n)|[^\r\n]+\Z")


def _split_lines(text):
    """Lines with their ends (CRLF, CR or LF; str.splitlines knows more)."""
    return _LINE.findall(text)


def _field_target(statement):
    """The Name a class-body statement declares as a field, or None."""
    kind = type(statement)
    if kind is ast.AnnAssign:
        target = statement.target
    elif kind is ast.Assign and len(statement.targets) == 1:
        target = statement.targets[0]
    else:
        return None
    return target if type(target) is ast.Name else None


def _content_and_ending(line):
    if line.endswith("\r\n"):
        return line[:-2], "\r\n"
    if line.endswith(("\n", "\r")):
        return line[:-1], line[-1]
    return line, ""


def _block_metadata(texts):
    comment = "\n".join(texts)
    lines = texts[:-1] if texts[-1] == "" else texts
    owner, tags, description = None, [], []
    for line in lines:
        trimmed = line.strip(WHITE_SPACE)
        if trimmed.startswith(":owner:"):
            owner = trimmed[7:].strip(WHITE_SPACE)
        elif trimmed.startswith(":tags:"):
            tags += [t for t in _WHITE_SPACE_RUN.split(trimmed[6:].replace(",", " ")) if t]
        else:
            description.append(line)
    joined = "\n".join(description)
    return comment, (joined if joined.strip(WHITE_SPACE) else None), owner, tags


# ---------------------------------------------------------------- files and index

def location_uri_exists(path):
    """Whether the path makes a file URI: an absolute path always does, a
    relative one when it resolves from the working directory."""
    if path.startswith("/"):
        return True
    try:
        os.path.realpath(path, strict=True)
    except (OSError, ValueError):
        return False
    return True


def read_source(path):
    """The file's text without a leading byte-order mark, or None."""
    try:
        with open(path, "rb") as f:
            data = f.read()
        source = data.decode("utf-8")
    except (OSError, ValueError):
        return None
    if source.startswith("\ufeff"):
        return data[3:], source[1:]
    return data, source


def extract_file(path, module):
    """The file's records, or None when it cannot be read or parsed."""
    read = read_source(path)
    if read is None:
        return None
    data, source = read
    try:
        tree = ast.parse(source)
    except (SyntaxError, ValueError, RecursionError, MemoryError):
        return None
    if not location_uri_exists(path):
        return FileRecords(module)
    return _FileExtraction(SourceText(data), tree, module).run()


_EMPTY = {}


class PythonPeerIndex:
    """The six lookups of nolra_rs.AstProjectIndex over files extracted on first use."""

    def __init__(self, files, project_root):
        self.files = list(files)
        self.module_name = ModuleNames(self.files, project_root)
        self._extracted = {}  # path -> FileRecords, or None for a file that failed
        # Lookups by module: kind -> module -> name -> first record, filled
        # from the files in list order up to self._visited.
        self._by_module = {"feature_classes": {}, "functions": {}, "resolvers": {}}
        self._visited = 0

    def file_records(self, path):
        try:
            return self._extracted[path]
        except KeyError:
            records = self._extracted[path] = extract_file(path, self.module_name(path))
            return records

    def _in_file(self, kind, path, name):
        records = self.file_records(path)
        return None if records is None else getattr(records, kind).get(name)

    def _by_module_lookup(self, kind, module, name):
        table = self._by_module[kind]
        found = table.get(module, _EMPTY).get(name)
        while found is None and self._visited < len(self.files):
            records = self.file_records(self.files[self._visited])
            self._visited += 1
            if records is not None:
                for k, by_module in self._by_module.items():
                    names = by_module.setdefault(records.module, {})
                    for record_name, record in getattr(records, k).items():
                        names.setdefault(record_name, record)
                found = table.get(module, _EMPTY).get(name)
        return found

    def feature_class_ast(self, module, class_name):
        return self._by_module_lookup("feature_classes", module, class_name)

    def resolver_ast(self, module, resolver_name):
        return self._by_module_lookup("resolvers", module, resolver_name)

    def function_ast(self, module, function_name):
        return self._by_module_lookup("functions", module, function_name)

    def feature_class_ast_in_file(self, file_path, class_name):
        return self._in_file("feature_classes", file_path, class_name)

    def resolver_ast_in_file(self, file_path, resolver_name):
        return self._in_file("resolvers", file_path, resolver_name)

    def function_ast_in_file(self, file_path, function_name):
        return self._in_file("functions", file_path, function_name)
