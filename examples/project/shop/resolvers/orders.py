from nolra import offline as batch
from nolra.features import features


@features
class OrderFeatures:
    id: int
    # :tags: finance
    total: float
    user_id: int


@batch(cron="1h", resources={"cpu": 2, "memory": "4Gi"})
def fetch_order_totals(order_id: OrderFeatures.id):
    if order_id:
        return 10.5
    return None
