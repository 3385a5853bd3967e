"""The main job: nolra_rs at work on the small example project."""
import glob
import os
import pprint

import nolra_rs

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "project")
root = os.path.realpath(root)
files = sorted(glob.glob(os.path.join(root, "**", "*.py"), recursive=True))

cache = nolra_rs.AstFileParserCache(files, root)
print(f"{len(cache.all_files())} files under {root}")
for path in cache.all_files():
    _, source, imports = cache.get_parsed_file(path)
    print(f"\n{os.path.relpath(path, root)}: {len(source)} characters, from-imports:")
    pprint.pprint(imports, indent=2)

print()
print("to_snake_case('UserFeatures') =", repr(nolra_rs.to_snake_case("UserFeatures")))
print("build_namespaced_name('Accounts::UserNs', 'UserFeatures') =",
      repr(nolra_rs.build_namespaced_name("Accounts::UserNs", "UserFeatures")))
print("parse_duration_ms('1h30m') =", nolra_rs.parse_duration_ms("1h30m"))
print("seconds_to_duration_string(93784.5) =", repr(nolra_rs.seconds_to_duration_string(93784.5)))
