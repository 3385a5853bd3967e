from datetime import datetime

from nolra import online
from nolra.features import feature, features


@features(name="accounts::user", owner="growth-team")
class UserFeatures:
    id: int
    # Age of the user in years.
    # :owner: growth-team
    # :tags: pii, core
    age: int
    # When the account was opened.
    created_at: datetime = feature(max_staleness="1d")
    email: str


@online
def get_user_age(uid: UserFeatures.id) -> UserFeatures.age:
    return 42
