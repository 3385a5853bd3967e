"""The main job: nolra_rs at work on a few inputs."""
import nolra_rs

print("to_snake_case('getXMLParserName') =", repr(nolra_rs.to_snake_case("getXMLParserName")))
print("build_namespaced_name('Outer::InnerNs', 'UserFeatures') =",
      repr(nolra_rs.build_namespaced_name("Outer::InnerNs", "UserFeatures")))
print("parse_duration_ms('1h30m') =", nolra_rs.parse_duration_ms("1h30m"))
print("parse_duration_s('-1500ms') =", nolra_rs.parse_duration_s("-1500ms"))
print("seconds_to_duration_string(93784.5) =", repr(nolra_rs.seconds_to_duration_string(93784.5)))
try:
    nolra_rs.parse_duration_ms("1h30")
except ValueError as error:
    print("parse_duration_ms('1h30') raised ValueError:", error)
