"""The python-fido2 side of the U2F interoperation tests.

  fido2_u2f_peer.py check          reads {appId, registerResponse, signResponses} (the library's client answers)
                                   from stdin, parses and verifies them with python-fido2, prints what it found
  fido2_u2f_peer.py drive BRIDGE   runs python-fido2's CTAP1 client against the library's token behind BRIDGE
  fido2_u2f_peer.py make           makes a registration and a sign answer with python-fido2's records and the
                                   cryptography package, for the library's relying-party checks
"""

import json
import struct
import subprocess
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID
import datetime

from fido2.client import ClientData
from fido2.ctap1 import ApduError, Ctap1, RegistrationData, SignatureData
from fido2.hid import CTAPHID
from fido2.utils import sha256, websafe_decode, websafe_encode


def without_status(b64):
    data = websafe_decode(b64)
    assert data[-2:] == b"\x90\x00", data[-2:].hex()
    return data[:-2]


def check():
    given = json.load(sys.stdin)
    app_param = sha256(given["appId"].encode())
    reg = given["registerResponse"]
    reg_client = ClientData.from_b64(reg["clientData"])
    registration = RegistrationData(without_status(reg["registrationData"]))
    registration.verify(app_param, reg_client.hash)  # raises when it does not verify
    out = {
        "registration": {
            "typ": reg_client.get("typ"),
            "origin": reg_client.get("origin"),
            "keyHandle": registration.key_handle.decode(),
            "publicKey": registration.public_key.hex(),
            "certificate": registration.certificate.hex(),
        },
        "signatures": [],
    }
    for sign in given["signResponses"]:
        client = ClientData.from_b64(sign["clientData"])
        signature = SignatureData(without_status(sign["signatureData"]))
        signature.verify(app_param, client.hash, registration.public_key)
        out["signatures"].append({"typ": client.get("typ"), "counter": signature.counter,
                                  "userPresence": signature.user_presence})
    print(json.dumps(out))


class BridgeDevice:
    """A CTAP HID device as Ctap1 sees it, answered by the bridge process."""

    def __init__(self, argv):
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def call(self, cmd, data=b""):
        assert cmd == CTAPHID.MSG
        self.process.stdin.write(bytes(data).hex() + "\n")
        self.process.stdin.flush()
        return bytes.fromhex(self.process.stdout.readline().strip())

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def status_of(call):
    try:
        call()
        return 0x9000
    except ApduError as e:
        return e.code


def drive(bridge):
    app_param = sha256(b"https://example.com")
    other_app = sha256(b"https://other.example")
    client_param = sha256(b"client data")
    device = BridgeDevice([bridge])
    ctap = Ctap1(device)
    out = {"version": ctap.get_version()}
    registration = ctap.register(client_param, app_param)
    registration.verify(app_param, client_param)
    out["keyHandleLength"] = len(registration.key_handle)
    counters = []
    for challenge in (b"first", b"second"):
        signature = ctap.authenticate(sha256(challenge), app_param, registration.key_handle)
        signature.verify(app_param, sha256(challenge), registration.public_key)
        counters.append(signature.counter)
        out["userPresence"] = signature.user_presence
    out["counters"] = counters
    out["checkOnly"] = status_of(lambda: ctap.authenticate(client_param, app_param, registration.key_handle, True))
    out["otherApplication"] = status_of(lambda: ctap.authenticate(client_param, other_app, registration.key_handle))
    out["unknownKeyHandle"] = status_of(lambda: ctap.authenticate(client_param, app_param, b"\x01" * 64))
    out["unknownInstruction"] = status_of(lambda: ctap.send_apdu(ins=0x04))
    device.close()

    denying = BridgeDevice([bridge, "--deny-presence"])
    out["registerWithoutPresence"] = status_of(lambda: Ctap1(denying).register(client_param, app_param))
    denying.close()
    print(json.dumps(out))


def make():
    app_id = "https://example.com"
    attestation_key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "python-fido2 peer")])
    now = datetime.datetime.utcnow()
    certificate = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
                   .public_key(attestation_key.public_key()).serial_number(7)
                   .not_valid_before(now - datetime.timedelta(days=1))
                   .not_valid_after(now + datetime.timedelta(days=365))
                   .sign(attestation_key, hashes.SHA256()))
    cert_der = certificate.public_bytes(serialization.Encoding.DER)
    user_key = ec.generate_private_key(ec.SECP256R1())
    public_key = user_key.public_key().public_bytes(serialization.Encoding.X962,
                                                    serialization.PublicFormat.UncompressedPoint)
    key_handle = b"PYTHON-FIDO2-KEY-HANDLE"
    # python-fido2's client data writer puts spaces after ":" and ",": the bytes are hashed as they are.
    reg_client = ClientData.build(typ="navigator.id.finishEnrollment", challenge="cmVn", origin=app_id)
    app_param = sha256(app_id.encode())
    signed = b"\0" + app_param + reg_client.hash + key_handle + public_key
    signature = attestation_key.sign(signed, ec.ECDSA(hashes.SHA256()))
    registration = RegistrationData(b"\x05" + public_key + bytes([len(key_handle)]) + key_handle + cert_der
                                    + signature)
    registration.verify(app_param, reg_client.hash)

    sign_client = ClientData.build(typ="navigator.id.getAssertion", challenge="c2lnbg", origin=app_id)
    head = b"\x01" + struct.pack(">I", 1234)
    sign_signature = user_key.sign(app_param + head + sign_client.hash, ec.ECDSA(hashes.SHA256()))
    signature_data = SignatureData(head + sign_signature)
    signature_data.verify(app_param, sign_client.hash, public_key)
    print(json.dumps({
        "appId": app_id,
        "registerResponse": {"version": "U2F_V2", "registrationData": websafe_encode(registration + b"\x90\x00"),
                             "clientData": reg_client.b64},
        "signResponse": {"keyHandle": key_handle.decode(), "signatureData": websafe_encode(signature_data + b"\x90\x00"),
                         "clientData": sign_client.b64},
        "publicKey": public_key.hex(),
        "certificate": cert_der.hex(),
        "counter": 1234,
    }))


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "check":
        check()
    elif mode == "drive":
        drive(sys.argv[2])
    elif mode == "make":
        make()
    else:
        sys.exit("unknown mode " + mode)
