#!/usr/bin/env python3
"""Writes the committed seed corpora of fuzz/ from the shipped settings' keys.

Run from the repository root when a record or the envelope changes: python3 fuzz/make_seeds.py
(needs the `cryptography` module). Seeds are small on purpose: the fuzzer grows them.
"""
import base64
import json
import os
import sqlite3
import tempfile

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KEYS = json.load(open(os.path.join(ROOT, "config", "settings.json"), encoding="utf-8"))["online"]
SALT = KEYS["saltAlphabet"][:29]


def aes(text, key, iv):
    p = padding.PKCS7(128).padder()
    data = p.update(text.encode()) + p.finalize()
    e = Cipher(algorithms.AES(key.encode()), modes.CBC(iv.encode())).encryptor()
    return base64.b64encode(e.update(data) + e.finalize()).decode()


def compact(obj):
    return json.dumps(obj, ensure_ascii=False, separators=(",", ":"))


def envelope(text):
    middle = compact({"tangerine": SALT, "apple": aes(text, KEYS["innerKey"], KEYS["innerIv"])})
    return compact({"json": aes(middle, KEYS["outerKey"], KEYS["outerIv"])})


def answer(text):
    return aes(text, KEYS["responseKey"], KEYS["responseIv"])


def write(harness, seeds):
    """Replaces the harness's seed-NN files; hand-written seeds with other names stay."""
    folder = os.path.join(ROOT, "fuzz", "corpus", harness)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.startswith("seed-") and name[5:].isdigit():
            os.remove(os.path.join(folder, name))
    for i, seed in enumerate(seeds):
        data = seed if isinstance(seed, bytes) else seed.encode()
        with open(os.path.join(folder, "seed-%02d" % i), "wb") as f:
            f.write(data)


token = compact({"accessToken": "abc", "expiresIn": 0, "loginType": 1, "tokenType": "Bearer"})
login = compact({"code": "200", "data": {"accessToken": "t", "expiresIn": "7200", "tokenType": "Bearer"},
                 "msg": "ok", "success": True})
regions = compact({"code": "200", "success": True, "data": [{"id": "r1", "regionName": "青羽区", "regionStatus": 1,
                   "usersRoleDtoList": [{"id": "role7", "userNickname": "n", "userLevelId": 3}]}], "msg": ""})
ranking = compact({"code": 200, "success": True, "data": [{"customTypr": 2, "id": 1, "info": "甲",
                   "outsideId": 9876543210123456, "rankingValue": "900"}]})
custom = compact({"code": "200", "data": {"customType": 5, "info": "{\"t\":1}", "name": "n", "id": "5"},
                  "success": True})
answers = [token, login, regions, ranking, custom, compact({"code": "200", "data": None, "msg": "昵称已修改",
                                                            "success": True})]

write("base64", ["QUJD", "YQ==", "TWFu\nTWFu", "", answer(token)])
write("envelope", [b"\x00" + envelope(login).encode(), b"\x01" + compact({"tangerine": SALT, "apple": aes(
    login, KEYS["innerKey"], KEYS["innerIv"])}).encode(), b"\x02" + token.encode(), b"\x00\"" + answer(token).encode() + b"\""])
write("answers", answers)
write("local_files", [b"\x01" + token.encode(), b"\x00" + answer(token).encode(), b"\x01" + login.encode()])
write("script", ["wait 1.5\nframes 30\ndown 0 -15\nmove 2 5\nup\n", "key Escape\ntap Canvas/Button\ndump\n",
                 "# comment\nscreenshot a.png\nads fill rewarded off\nads load rewarded\nquit\n", "dump Board/1\r\n"])

settings = open(os.path.join(ROOT, "config", "settings.json"), "rb").read()
write("settings", [settings, b"online.baseUrl\x00http://127.0.0.1:1", b"server.port\x0080",
                   b'{"online":{"innerKey":"x"},"server":{"port":1e400}}'])

# The stored keys: a store written the way the game writes one (its own schema), kept small.
with tempfile.TemporaryDirectory() as d:
    path = os.path.join(d, "prefs.db")
    db = sqlite3.connect(path)
    db.execute("PRAGMA page_size=512")
    db.execute("CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY, type INTEGER NOT NULL,"
               " ival INTEGER, fval REAL, sval TEXT)")
    db.executemany("INSERT INTO prefs VALUES (?,?,?,?,?)",
                   [("fenshu", 0, 12, None, None), ("volume", 1, None, 0.5, None), ("name", 2, None, None, "甲")])
    db.commit()
    db.close()
    write("prefs", [open(path, "rb").read(), b"SQLite format 3\x00", b""])

calls = [("LoginJsonData", {"userType": 1, "userLoginPwd": "fuzz-pass-01", "userAccount": "fuzzer01",
                            "deviceToken": "123"}),
         ("RegisterJsonData", {"confirmLoginPwd": "pw-123456", "deviceToken": "123", "userAccount": "someone2",
                               "userLoginPwd": "pw-123456", "userType": 1}),
         ("", {}), ("RequestRole", {"regionId": "1"}), ("RequestRegionalData", {"regionId": "1", "rootId": "1"}),
         ("UpdataName", {"userGender": 1, "userNickname": "名字"}),
         ("SendCostomTypeJson", {"customType": 5, "info": "{}", "name": "n"}), ("GetCustomTypeJson", {"customType": 5}),
         ("GetCustomTypeJson", {"customType": 5}), ("RequestPaiHangData", {"customType": 1, "ranking": 10}),
         ("SetPaiHangJsonData", {"customType": 1, "info": "甲", "outsideId": "1234567890123456", "rankingValue": "900"})]
server = []
for i, (_, body) in enumerate(calls):
    server.append(bytes([i, 1]) + compact(body).encode())
server.append(bytes([0, 4]) + envelope(compact(calls[0][1])).encode())
server.append(bytes([11, 0]) + b"{}")
write("server", server)
