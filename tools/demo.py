"""The main job: look up feature classes and resolvers of the example project."""
import glob
import os

import nolra_rs

root = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", "examples", "project"))
files = sorted(glob.glob(os.path.join(root, "**", "*.py"), recursive=True))

index = nolra_rs.AstProjectIndex(files, root)
index.nonblocking_start_index()  # warms the caches on background threads

users = index.feature_class_ast("shop.features.user", "UserFeatures")
print(f"feature class {users.class_name} in {users.module}, namespace {users.namespace!r}")
print(f"  class name at {users.class_name_location}, decorator keywords {sorted(users.kwargs)}")
for field in users.annotations:
    details = [f"at {field.field_name_location}"]
    if field.description:
        details.append(f"description {field.description!r}")
    if field.owner:
        details.append(f"owner {field.owner!r}")
    if field.tags:
        details.append(f"tags {field.tags}")
    print(f"  field {field.field_name}: " + ", ".join(details))

orders = index.resolver_ast("shop.resolvers.orders", "fetch_order_totals")
print(f"resolver {orders.resolver_name} in {orders.module}, decorated at {orders.decorator_location}")
print(f"  arguments {orders.args_in_order}, returns at {orders.return_statements}")
print(f"  dict keywords {({k: sorted(v) for k, v in orders.kwarg_dict_key_names.items()})}")

cache = nolra_rs.AstFileParserCache(files, root)
_, _, imports = cache.get_parsed_file(os.path.join(root, "shop", "resolvers", "orders.py"))
print(f"imports of orders.py: {imports}")
print(f"parse_duration_ms('1h30m') = {nolra_rs.parse_duration_ms('1h30m')}")
