# Opens a text sealed by libVelloranCrypto with Python's cryptography package: argv = key text, sealed hex.
import sys
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

key, sealed = sys.argv[1].encode(), bytes.fromhex(sys.argv[2])
assert sealed[0] == 1, "version byte"
salt, nonce, body = sealed[1:17], sealed[17:29], sealed[29:]
aes = HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=b"velloran-crypto sealed v1").derive(key)
sys.stdout.write(AESGCM(aes).decrypt(nonce, body, sealed[:17]).decode())
