"""The peer side of the interoperation tests: python-fido2 writes attestation objects and COSE keys for the
library to read, and reads and verifies the ones the library writes.

  fido2_peer.py make    prints a JSON list of objects python-fido2 made
  fido2_peer.py check   reads a JSON list of {name, object, clientDataHash} (hex) and prints what it found
"""

import hashlib
import json
import os
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec, ed25519, padding, rsa
from fido2 import cbor
from fido2.attestation import NoneAttestation, PackedAttestation
from fido2.cose import ES256, RS256, CoseKey, EdDSA
from fido2.ctap2 import AttestationObject, AttestedCredentialData, AuthenticatorData


def cose_json(key):
    """A COSE key as {label: hex or int or bool}."""
    out = {}
    for label, value in key.items():
        out[str(label)] = value.hex() if isinstance(value, bytes) else value
    return out


def make():
    keys = []
    p256 = ec.generate_private_key(ec.SECP256R1())
    keys.append(("ES256", p256, ES256.from_cryptography_key(p256.public_key()),
                 lambda data, k=p256: k.sign(data, ec.ECDSA(hashes.SHA256()))))
    ed = ed25519.Ed25519PrivateKey.generate()
    keys.append(("EdDSA", ed, EdDSA.from_cryptography_key(ed.public_key()), lambda data, k=ed: k.sign(data)))
    rs = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    keys.append(("RS256", rs, RS256.from_cryptography_key(rs.public_key()),
                 lambda data, k=rs: k.sign(data, padding.PKCS1v15(), hashes.SHA256())))

    cases = []
    rp_id_hash = hashlib.sha256(b"example.org").digest()
    for name, _, cose_key, sign in keys:
        aaguid = os.urandom(16)
        credential_id = os.urandom(32)
        credential = AttestedCredentialData.create(aaguid, credential_id, cose_key)
        client_data_hash = os.urandom(32)
        for fmt, extensions in (("packed", None), ("none", None), ("none", {"credProtect": 2})):
            flags = 0x45 | (0x80 if extensions else 0)
            auth_data = AuthenticatorData.create(rp_id_hash, flags, 7, credential, extensions)
            if fmt == "packed":
                statement = {"alg": cose_key.ALGORITHM, "sig": sign(auth_data + client_data_hash)}
            else:
                statement = {}
            # The WebAuthn form, with text keys, as a browser passes it on to a relying party.
            obj = AttestationObject.create(fmt, auth_data, statement).with_string_keys()
            cases.append({
                "name": "%s %s%s" % (name, fmt, " with extensions" if extensions else ""),
                "object": bytes(obj).hex(),
                "clientDataHash": client_data_hash.hex(),
                "fmt": fmt,
                "flags": flags,
                "counter": 7,
                "rpIdHash": rp_id_hash.hex(),
                "aaguid": aaguid.hex(),
                "credentialId": credential_id.hex(),
                "coseKey": cbor.encode(cose_key).hex(),
                "cose": cose_json(cose_key),
                "statement": {k: (v.hex() if isinstance(v, bytes) else v) for k, v in statement.items()},
                "extensions": cbor.encode(extensions).hex() if extensions else None,
            })
    print(json.dumps(cases))


def check():
    results = []
    for case in json.load(sys.stdin):
        result = {"name": case["name"]}
        try:
            obj = AttestationObject(bytes.fromhex(case["object"]))
            result["fmt"] = obj.fmt
            result["flags"] = obj.auth_data.flags
            result["counter"] = obj.auth_data.counter
            result["rpIdHash"] = obj.auth_data.rp_id_hash.hex()
            credential = obj.auth_data.credential_data
            result["aaguid"] = bytes(credential.aaguid).hex()
            result["credentialId"] = credential.credential_id.hex()
            result["cose"] = cose_json(credential.public_key)
            verifier = {"packed": PackedAttestation(), "none": NoneAttestation()}[obj.fmt]
            # Checks the statement's shape and, for packed self attestation, the signature with the parsed key.
            verifier.verify(obj.att_statement, obj.auth_data, bytes.fromhex(case["clientDataHash"]))
            result["verified"] = True
        except Exception as error:  # reported to the test, which names the case
            result["error"] = "%s: %s" % (type(error).__name__, error)
        results.append(result)
    print(json.dumps(results))


if __name__ == "__main__":
    {"make": make, "check": check}[sys.argv[1]]()
