#!/usr/bin/python3
"""Checks passkeys made by our authenticator with python-fido2, an independent WebAuthn implementation.

Reads {"cases": [...]} as JSON on standard input. Each case holds, in hex, the attestation object of a creation
and an assertion made with the created key (authenticator data, client data hash, signature), and what they should
say (relying-party id, flags, AAGUID, credential id, COSE algorithm). Prints "ok <name>" or "FAIL <name>: <why>"
per case and exits non-zero when any case fails.
"""
import hashlib
import json
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from fido2.ctap2 import AttestationObject, AuthenticatorData


def verify_es384(cose_key, message, signature):
    # python-fido2 0.9 knows no ES384 key type, so the COSE key's coordinates are checked with its own backend.
    numbers = ec.EllipticCurvePublicNumbers(
        int.from_bytes(cose_key[-2], "big"), int.from_bytes(cose_key[-3], "big"), ec.SECP384R1()
    )
    numbers.public_key().verify(signature, message, ec.ECDSA(hashes.SHA384()))


def check(case):
    h = bytes.fromhex
    rp_id_hash = hashlib.sha256(case["rp_id"].encode("utf-8")).digest()

    att = AttestationObject(h(case["attestation_object"]))
    if att.fmt != "none" or att.att_statement != {}:
        return "attestation format %r with statement %r" % (att.fmt, att.att_statement)
    created = att.auth_data
    if created.rp_id_hash != rp_id_hash:
        return "creation rpIdHash differs"
    if created.flags != case["creation_flags"] or created.counter != 0:
        return "creation flags %#x counter %d" % (created.flags, created.counter)
    cred = created.credential_data
    if cred is None:
        return "no attested credential data"
    if cred.aaguid != h(case["aaguid"]) or cred.credential_id != h(case["credential_id"]):
        return "AAGUID or credential id differs"
    key = cred.public_key
    if key[3] != case["alg"]:
        return "COSE algorithm %r, expected %r" % (key[3], case["alg"])

    auth_data = h(case["auth_data"])
    asserted = AuthenticatorData(auth_data)
    if asserted.rp_id_hash != rp_id_hash or asserted.flags != case["assertion_flags"] or asserted.counter != 0:
        return "assertion authenticator data differs"
    if len(auth_data) != 37:
        return "assertion authenticator data is %d bytes" % len(auth_data)

    message = auth_data + h(case["client_data_hash"])
    signature = h(case["signature"])
    try:
        if case["alg"] == -35:
            verify_es384(key, message, signature)
        else:
            key.verify(message, signature)
    except InvalidSignature:
        return "signature does not verify"
    # A changed message must not verify: the check above really looked at the signature.
    try:
        if case["alg"] == -35:
            verify_es384(key, message + b"\0", signature)
        else:
            key.verify(message + b"\0", signature)
        return "signature verifies over a different message"
    except InvalidSignature:
        pass
    return None


def main():
    cases = json.load(sys.stdin)["cases"]
    failed = 0
    for case in cases:
        try:
            why = check(case)
        except Exception as e:  # a parser refusing our bytes is a failure to report, not a crash
            why = "%s: %s" % (type(e).__name__, e)
        if why:
            failed += 1
            print("FAIL %s: %s" % (case["name"], why))
        else:
            print("ok %s" % case["name"])
    return 1 if failed or not cases else 0


if __name__ == "__main__":
    sys.exit(main())
