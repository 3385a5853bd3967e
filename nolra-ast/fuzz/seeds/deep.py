from nolra import online
from nolra.features import features, feature

@online(depth={"k": 1})
def deep(a):
    if a == 0:
        return a
    elif a == 1:
        return a.b1()[0]
    elif a == 2:
        return a.b2()[0]
    elif a == 3:
        return a.b3()[0]
    elif a == 4:
        return a.b4()[0]
    elif a == 5:
        return a.b5()[0]
    elif a == 6:
        return a.b6()[0]
    elif a == 7:
        return a.b7()[0]
    elif a == 8:
        return a.b8()[0]
    elif a == 9:
        return a.b9()[0]
    elif a == 10:
        return a.b10()[0]
    elif a == 11:
        return a.b11()[0]
    elif a == 12:
        return a.b12()[0]
    elif a == 13:
        return a.b13()[0]
    elif a == 14:
        return a.b14()[0]
    elif a == 15:
        return a.b15()[0]
    elif a == 16:
        return a.b16()[0]
    elif a == 17:
        return a.b17()[0]
    elif a == 18:
        return a.b18()[0]
    elif a == 19:
        return a.b19()[0]
    elif a == 20:
        return a.b20()[0]
    elif a == 21:
        return a.b21()[0]
    elif a == 22:
        return a.b22()[0]
    elif a == 23:
        return a.b23()[0]
    elif a == 24:
        return a.b24()[0]
    elif a == 25:
        return a.b25()[0]
    elif a == 26:
        return a.b26()[0]
    elif a == 27:
        return a.b27()[0]
    elif a == 28:
        return a.b28()[0]
    elif a == 29:
        return a.b29()[0]
    elif a == 30:
        return a.b30()[0]
    elif a == 31:
        return a.b31()[0]
    elif a == 32:
        return a.b32()[0]
    elif a == 33:
        return a.b33()[0]
    elif a == 34:
        return a.b34()[0]
    elif a == 35:
        return a.b35()[0]
    elif a == 36:
        return a.b36()[0]
    elif a == 37:
        return a.b37()[0]
    elif a == 38:
        return a.b38()[0]
    elif a == 39:
        return a.b39()[0]
    elif a == 40:
        return a.b40()[0]
    elif a == 41:
        return a.b41()[0]
    elif a == 42:
        return a.b42()[0]
    elif a == 43:
        return a.b43()[0]
    elif a == 44:
        return a.b44()[0]
    elif a == 45:
        return a.b45()[0]
    elif a == 46:
        return a.b46()[0]
    elif a == 47:
        return a.b47()[0]
    elif a == 48:
        return a.b48()[0]
    elif a == 49:
        return a.b49()[0]
    elif a == 50:
        return a.b50()[0]
    elif a == 51:
        return a.b51()[0]
    elif a == 52:
        return a.b52()[0]
    elif a == 53:
        return a.b53()[0]
    elif a == 54:
        return a.b54()[0]
    elif a == 55:
        return a.b55()[0]
    elif a == 56:
        return a.b56()[0]
    elif a == 57:
        return a.b57()[0]
    elif a == 58:
        return a.b58()[0]
    elif a == 59:
        return a.b59()[0]
    elif a == 60:
        return a.b60()[0]
    elif a == 61:
        return a.b61()[0]
    elif a == 62:
        return a.b62()[0]
    elif a == 63:
        return a.b63()[0]
    elif a == 64:
        return a.b64()[0]
    elif a == 65:
        return a.b65()[0]
    elif a == 66:
        return a.b66()[0]
    elif a == 67:
        return a.b67()[0]
    elif a == 68:
        return a.b68()[0]
    elif a == 69:
        return a.b69()[0]
    elif a == 70:
        return a.b70()[0]
    elif a == 71:
        return a.b71()[0]
    elif a == 72:
        return a.b72()[0]
    elif a == 73:
        return a.b73()[0]
    elif a == 74:
        return a.b74()[0]
    elif a == 75:
        return a.b75()[0]
    elif a == 76:
        return a.b76()[0]
    elif a == 77:
        return a.b77()[0]
    elif a == 78:
        return a.b78()[0]
    elif a == 79:
        return a.b79()[0]
    elif a == 80:
        return a.b80()[0]
    elif a == 81:
        return a.b81()[0]
    elif a == 82:
        return a.b82()[0]
    elif a == 83:
        return a.b83()[0]
    elif a == 84:
        return a.b84()[0]
    elif a == 85:
        return a.b85()[0]
    elif a == 86:
        return a.b86()[0]
    elif a == 87:
        return a.b87()[0]
    elif a == 88:
        return a.b88()[0]
    elif a == 89:
        return a.b89()[0]
    elif a == 90:
        return a.b90()[0]
    elif a == 91:
        return a.b91()[0]
    elif a == 92:
        return a.b92()[0]
    elif a == 93:
        return a.b93()[0]
    elif a == 94:
        return a.b94()[0]
    elif a == 95:
        return a.b95()[0]
    elif a == 96:
        return a.b96()[0]
    elif a == 97:
        return a.b97()[0]
    elif a == 98:
        return a.b98()[0]
    elif a == 99:
        return a.b99()[0]
    elif a == 100:
        return a.b100()[0]
    elif a == 101:
        return a.b101()[0]
    elif a == 102:
        return a.b102()[0]
    elif a == 103:
        return a.b103()[0]
    elif a == 104:
        return a.b104()[0]
    elif a == 105:
        return a.b105()[0]
    elif a == 106:
        return a.b106()[0]
    elif a == 107:
        return a.b107()[0]
    elif a == 108:
        return a.b108()[0]
    elif a == 109:
        return a.b109()[0]
    return a.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b


@features
class Deep:
    x: int = feature(v=a()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()())
    y = a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a + a
